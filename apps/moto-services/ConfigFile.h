#pragma once
// The configuration file of moto-services (/etc/moto-services/moto-services.conf
// in the package): one "key = value" a line, `#` starts a comment. The keys are
// the long options without their dashes (listen, db, relay, secret-file, ...);
// relay may be given several times. Secrets themselves never go here, only the
// paths of the files that hold them.
#include <string>
#include <vector>

namespace moto::services {

class ConfigFile {
 public:
  // Reads `path` into the options it stands for ({"--listen", "127.0.0.1:7350", ...},
  // in file order). False with `error` (naming the file and line) when it can't
  // be read or holds a line that is no known "key = value".
  bool read(const std::string& path, std::string& error);
  const std::vector<std::string>& options() const { return options_; }

  // The keys a configuration file may hold: every option that takes a value.
  static const std::vector<std::string>& keys();

 private:
  std::vector<std::string> options_;
};

}  // namespace moto::services
