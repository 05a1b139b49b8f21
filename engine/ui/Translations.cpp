/*
 * Reads compiled gettext catalogues and looks up translations of English texts. setLanguage()
 * builds the path of a .mo file, has parseCatalogue() fill a fresh map and moves that map in on
 * success; tr() then answers from it. Going back to English empties the map, and with an empty map
 * tr() returns the text it was given. languageFromEnvironment() picks a code from a list such as
 * available() gives, but doesn't load it.
 */
#include "engine/ui/Translations.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace moto {

namespace {

std::string catalogueDir(const World* w) {
  if (!w || w->generatedDir().empty()) return {};
  return w->generatedDir() + "/locale";
}

}  // namespace

// Adds to `out` as it goes, so a failure halfway leaves the entries read so far in it;
// setLanguage() passes a local map for that reason.
bool parseCatalogue(std::string_view bytes, std::unordered_map<std::string, std::string>& out, std::string& error) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 28) {
    error = "too short to be a catalogue";
    return false;
  }
  bool swap = false;
  // Builds the number from single bytes, so neither the machine's byte order nor alignment
  // matters. Little-endian is tried first; if the magic number doesn't match, `swap` makes later
  // reads big-endian.
  auto word = [&](size_t at) -> uint32_t {
    if (at + 4 > size) return 0;
    return swap ? (uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3])
                : (uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at]);
  };
  if (word(0) != 0x950412deu) {
    swap = true;
    if (word(0) != 0x950412deu) {
      error = "not a compiled gettext catalogue (.mo)";
      return false;
    }
  }
  const uint32_t count = word(8), originals = word(12), translations = word(16);
  // Each table holds 8 bytes an entry: a length, then an offset. The sums are 64-bit so that large
  // values can't wrap and pass the check. With 3 entries and a table at 28, the file needs at
  // least 52 bytes.
  if (uint64_t(originals) + uint64_t(count) * 8 > size || uint64_t(translations) + uint64_t(count) * 8 > size) {
    error = "its tables run past its end";
    return false;
  }
  auto text = [&](uint32_t table, uint32_t i, std::string& s) {
    const uint32_t len = word(table + i * 8), at = word(table + i * 8 + 4);
    if (uint64_t(at) + len > size) return false;
    s.assign(bytes.data() + at, len);
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    std::string id, str;
    if (!text(originals, i, id) || !text(translations, i, str)) {
      error = "entry " + std::to_string(i) + " runs past its end";
      return false;
    }
    if (id.empty()) continue;  // the header
    if (id.find('\x04') != std::string::npos) continue;  // a context the game doesn't use
    // Plural entries: "singular\0plural" -> "form0\0form1..."; the first form.
    if (auto nul = id.find('\0'); nul != std::string::npos) id.resize(nul);
    if (auto nul = str.find('\0'); nul != std::string::npos) str.resize(nul);
    // An entry without a translation is left out, so tr() falls back to the English text instead
    // of showing nothing.
    if (!str.empty()) out[id] = str;
  }
  return true;
}

bool Translations::setLanguage(const std::string& code) {
  // Another language counts as loaded only if it has texts; otherwise its catalogue is read again.
  if (code == language_ && (code == "en" || !texts_.empty())) return true;
  // English is restored before the file is tried, so each failure below leaves a usable state.
  texts_.clear();
  language_ = "en";
  if (code == "en" || code.empty()) return code == "en" || code.empty();
  const std::string dir = catalogueDir(world_);
  const std::string path = dir + "/" + code + ".mo";
  std::ifstream in(path, std::ios::binary);
  std::string error;
  if (dir.empty() || code.find_first_of("/\\.") != std::string::npos || !in) {
    error = "there is no catalogue '" + printable(path) + "'";
  } else {
    std::stringstream ss;
    ss << in.rdbuf();
    std::unordered_map<std::string, std::string> texts;
    if (parseCatalogue(ss.str(), texts, error)) {
      texts_ = std::move(texts);
      language_ = code;
      return true;
    }
    error = "the catalogue '" + printable(path) + "' can't be read: " + error;
  }
  if (world_) world_->log().error("Language '" + printable(code, 30) + "': " + error + "; the game speaks English");
  return false;
}

void Translations::useCatalogue(std::string code, std::unordered_map<std::string, std::string> texts) {
  language_ = std::move(code);
  texts_ = std::move(texts);
}

// The view points into the map or at the caller's own text: it lasts until the texts are replaced,
// or as long as `msgid` does.
std::string_view Translations::tr(std::string_view msgid) const {
  if (texts_.empty() || msgid.empty()) return msgid;
  auto it = texts_.find(std::string(msgid));
  return it == texts_.end() ? msgid : std::string_view(it->second);
}

std::vector<std::string> Translations::available() const {
  std::vector<std::string> codes;
  const std::string dir = catalogueDir(world_);
  // With an error code, a folder that can't be opened gives an empty listing instead of an
  // exception, and the result is just "en".
  std::error_code ec;
  if (!dir.empty())
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".mo") codes.push_back(e.path().stem().string());
  std::sort(codes.begin(), codes.end());
  codes.insert(codes.begin(), "en");
  return codes;
}

std::string Translations::nativeName(const std::string& code) {
  if (code == "en") return "English";
  if (code == "pt_BR") return "Português (Brasil)";
  return code;
}

std::string languageFromEnvironment(const std::function<const char*(const char*)>& getenv,
                                    const std::vector<std::string>& available) {
  // "pt_BR.UTF-8@euro" -> "pt_BR"; then the exact catalogue, else one of the
  // same language ("pt" or "pt_PT" -> "pt_BR").
  auto match = [&](std::string want) -> std::string {
    want = want.substr(0, want.find_first_of(".@"));
    if (want.empty() || want == "C" || want == "POSIX") return "en";
    if (std::find(available.begin(), available.end(), want) != available.end()) return want;
    const std::string lang = want.substr(0, want.find('_'));
    for (const std::string& a : available)
      if (a.substr(0, a.find('_')) == lang) return a;
    // Empty means no match, so the next name in the list is tried; "C" gave "en" above, which ends
    // the search.
    return {};
  };
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    if (!v || !*v) continue;
    std::stringstream list(v);
    // With "pt_BR" available but no French, "fr:pt" skips "fr" and gives "pt_BR".
    for (std::string item; std::getline(list, item, ':');)
      if (std::string m = match(item); !m.empty()) return m;
    // A LANGUAGE without a match falls through to LC_ALL and the rest; any of the others, once
    // set, decides.
    if (std::string_view(var) != "LANGUAGE") return "en";  // set, but nothing we speak
  }
  return "en";
}

}  // namespace moto
