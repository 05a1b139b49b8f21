/*
 * Turns a file of "key = value" lines into the flat list of words the same options would be on a
 * command line, so one parser can serve both. read() checks each line's form and its key against
 * keys(), and leaves the values' meaning to whoever parses the options.
 */
#include "ConfigFile.h"

#include <algorithm>
#include <fstream>

namespace moto::services {

namespace {
std::string trim(const std::string& s) {
  const char* space = " \t\r";
  // The carriage return is here for files with Windows line ends.
  size_t b = s.find_first_not_of(space);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}
}  // namespace

// Neither config nor dev is listed, so a file can't name another file or switch on development
// mode.
const std::vector<std::string>& ConfigFile::keys() {
  static const std::vector<std::string> k = {"listen",  "data", "db",      "db-connections", "secret-file",
                                             "turn-secret-file", "relay", "cert", "key", "threads",
                                             "max-lobbies", "rate", "ads", "ws-port", "ws-url", "ws-cert", "ws-key"};
  return k;
}

bool ConfigFile::read(const std::string& path, std::string& error) {
  options_.clear();
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return false;
  }
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const std::string where = path + ":" + std::to_string(n) + ": ";
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    // The first equals sign splits the line, so a value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      error = where + "expected key = value";
      return false;
    }
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (std::find(keys().begin(), keys().end(), key) == keys().end()) {
      // The line may hold a secret typed in by mistake: only the key is named.
      error = where + "unknown key '" + key.substr(0, 40) + "'";
      return false;
    }
    if (value.empty()) {
      error = where + key + " needs a value";
      return false;
    }
    options_.push_back("--" + key);
    options_.push_back(value);
  }
  return true;
}

}  // namespace moto::services
