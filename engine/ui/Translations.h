#pragma once
// What the screen says, in one language at a time. Texts are written in
// English (the msgid); a compiled gettext catalogue (<generated>/locale/
// LANG.mo, made at build time from content/locale/LANG.po) gives them in
// another language. A text the catalogue lacks shows in English. Widgets
// translate as they draw, so a language change shows on the next frame.
//
// Nothing here asks the C library for locales: the catalogue is a plain file
// read by our own code, as a browser build could do too.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace moto {

class World;

class Translations {
 public:
  Translations() = default;
  explicit Translations(World& world) : world_(&world) {}

  // "en", or a catalogue's name such as "pt_BR". Another name, or a catalogue
  // that can't be read (an error line says why), leaves English.
  bool setLanguage(const std::string& code);
  const std::string& language() const { return language_; }
  // The translation of `msgid`, or `msgid` itself.
  std::string_view tr(std::string_view msgid) const;
  std::string trs(std::string_view msgid) const { return std::string(tr(msgid)); }
  // Uses a catalogue given as msgid -> text (tests, tools).
  void useCatalogue(std::string code, std::unordered_map<std::string, std::string> texts);

  // "en" and every catalogue in the generated folder, "en" first.
  std::vector<std::string> available() const;
  // What the language is called in itself, for the settings panel.
  static std::string nativeName(const std::string& code);

 private:
  World* world_ = nullptr;
  std::string language_ = "en";
  std::unordered_map<std::string, std::string> texts_;
};

// The language the environment asks for, as gettext reads it: the first of
// LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES and LANG that is
// set. "pt_BR.UTF-8" and "pt" both give "pt_BR" when that is available; "C",
// "POSIX" and anything without a catalogue give "en".
std::string languageFromEnvironment(const std::function<const char*(const char*)>& getenv,
                                    const std::vector<std::string>& available);

// Reads a compiled gettext catalogue (.mo, either byte order). Plural forms
// and contexts are not used by the game: a plural entry gives its first form.
bool parseCatalogue(std::string_view bytes, std::unordered_map<std::string, std::string>& out, std::string& error);

}  // namespace moto
