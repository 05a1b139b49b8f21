/*
 * Chooses the language that Translations uses and fills translated patterns with values. The
 * stored preference is the single source: chooseLanguage writes it first, then applyLanguage reads
 * it back and sets the result.
 */
#include "game/ui/Language.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Translations.h"

namespace moto::game {

void applyLanguage(World& world) {
  auto& t = world.get<Translations>();
  const std::string kept = world.get<Preferences>().getString(kLanguageKey, "");
  const std::vector<std::string> available = t.available();
  std::string code = kept;
  // A kept code without a catalogue falls back to the environment too, but the stored preference
  // stays as it was.
  if (code.empty() || std::find(available.begin(), available.end(), code) == available.end())
    code = languageFromEnvironment([](const char* name) { return std::getenv(name); }, available);
  t.setLanguage(code);
}

void chooseLanguage(World& world, const std::string& code) {
  auto& prefs = world.get<Preferences>();
  if (code.empty()) prefs.deleteKey(kLanguageKey);
  else prefs.setString(kLanguageKey, code);
  applyLanguage(world);
}

std::string tr(World& world, std::string_view msgid) { return world.get<Translations>().trs(msgid); }

std::string fill(std::string_view pattern, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only one digit between braces counts as a placeholder. With the single argument "3", "{0} of
    // {1}" gives "3 of {1}": index 1 has no argument, so its characters are copied unchanged.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
        pattern[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(pattern[i + 1] - '0');
      if (n < args.size()) {
        out += *(args.begin() + n);
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace moto::game
