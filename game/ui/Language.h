#pragma once
// The player's language: the Language setting when one is kept, else the
// system's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Screen texts are written in
// English; widgets translate them as they draw. Code that puts a number or a
// name into a text translates the English pattern with tr() and fills it.
#include <initializer_list>
#include <string>
#include <string_view>

namespace moto {
class World;
}

namespace moto::game {

// The kept choice: a catalogue's name ("en", "pt_BR"), or absent for the system's.
inline constexpr const char* kLanguageKey = "settings.language";

// Uses the kept choice, else the system's language.
void applyLanguage(World& world);
// Keeps `code` ("" for the system's) and uses it.
void chooseLanguage(World& world, const std::string& code);

// Marks an English text for the catalogue where it is written, when it is
// translated later with tr().
constexpr const char* msg(const char* english) { return english; }

// `msgid` in the player's language.
std::string tr(World& world, std::string_view msgid);
// `pattern` with {0}, {1}, ... replaced by `args`.
std::string fill(std::string_view pattern, std::initializer_list<std::string> args);

}  // namespace moto::game
