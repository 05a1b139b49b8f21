// One language at a time: the catalogues cover every screen text, the system
// or the kept setting picks the language, and widgets draw in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Translations.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"
#include "game/online/FailureText.h"
#include "game/ui/Language.h"
#include "tests/game/RideFixture.h"
#include "tests/game/TextRecorder.h"

namespace fs = std::filesystem;

namespace moto {
namespace {

// Read as binary because compiled catalogues go through here as well as JSON and source. A file
// that cannot be opened gives an empty string and no error, so it is the caller's parser or count
// that notices.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Loads one compiled catalogue from the build's generated folder as a map from English to
// translated text. A failure is reported but does not stop the test, since gtest's ASSERT cannot
// be used in a function that returns a value.
std::unordered_map<std::string, std::string> catalogue(const std::string& lang) {
  std::unordered_map<std::string, std::string> texts;
  std::string error;
  EXPECT_TRUE(parseCatalogue(readFile(fs::path(MOTOGAME_GENERATED_DIR) / "locale" / (lang + ".mo")), texts, error))
      << error;
  return texts;
}

// What the content puts on screen: texts, placeholders, options, and the
// names the workshop and the carousel show.
void screenTexts(const nlohmann::json& j, std::set<std::string>& out) {
  static const std::set<std::string> keys = {"text", "placeholder", "options", "categoryName",
                                             "pieceName", "blurb", "displayName"};
  if (j.is_object()) {
    // A text that shows data (a name, a chat line) is not translated; nor is
    // writing in the 3D world (the garage's own sign), which is scenery.
    const bool data = (j.contains("translate") && j["translate"] == false) ||
                      (j.contains("type") && j["type"] == "TextMesh");
    // The data mark covers only the object's own keys. The walk still goes into everything below
    // it, where each object is judged by its own "translate" and "type", so a label under an
    // untranslated parent is still collected.
    for (auto& [k, v] : j.items()) {
      if (keys.count(k) && !data) {
        if (v.is_string()) out.insert(v.get<std::string>());
        if (v.is_array())
          for (auto& s : v)
            if (s.is_string()) out.insert(s.get<std::string>());
      }
      screenTexts(v, out);
    }
  } else if (j.is_array()) {
    for (auto& v : j) screenTexts(v, out);
  }
}

TEST(Locale, EveryScreenTextHasABrazilianPortugueseTranslation) {
  std::set<std::string> wanted;
  for (const char* dir : {"scenes", "templates"})
    for (auto& e : fs::directory_iterator(fs::path(MOTOGAME_CONTENT_DIR) / dir))
      if (e.path().extension() == ".json") screenTexts(nlohmann::json::parse(readFile(e.path())), wanted);
  // The code's own texts: tr(world, "...") and msg("..."), literals joined.
  const std::regex call(R"re((?:\btr\(\s*[A-Za-z_()*.>-]+\s*,|\bmsg\()\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re");
  // Pulls the single literals out of a matched call, to be joined as the compiler joins them:
  // "Choose " "a bike" is looked up as one text.
  const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
  for (auto& e : fs::recursive_directory_iterator(fs::path(MOTOGAME_SOURCE_DIR) / "game"))
    if (e.path().extension() == ".cpp") {
      const std::string src = readFile(e.path());
      for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string literals = (*it)[1];
        std::string s;
        for (auto p = std::sregex_iterator(literals.begin(), literals.end(), piece); p != std::sregex_iterator(); ++p)
          s += (*p)[1];
        // The source is read as plain text, where a line break in a literal is still a backslash
        // and an n. The catalogue's keys hold the real character, so it is converted before the
        // lookup.
        for (size_t at; (at = s.find("\\n")) != std::string::npos;) s.replace(at, 2, "\n");
        wanted.insert(s);
      }
    }
  // If a folder were empty or the pattern stopped matching, there would be next to nothing to look
  // up and the test would pass for no reason.
  ASSERT_GT(wanted.size(), 100u);
  const auto pt = catalogue("pt_BR");
  // Texts without a single ASCII letter are passed over. The cast to unsigned char is needed
  // because isalpha is undefined for the negative values that UTF-8 bytes can have as plain char.
  for (const std::string& s : wanted) {
    // Numbers, arrows and placeholders of the scene's own are not words.
    if (std::none_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) continue;
    if (s.rfind("UI/", 0) == 0 || s == "II") continue;
    EXPECT_TRUE(pt.count(s)) << "po/pt_BR.po has no translation of \"" << s << "\"";
  }
}

TEST(Locale, TheSystemLanguageIsReadAsGettextDoes) {
  const std::vector<std::string> available = {"en", "pt_BR"};
  // The order is LANGUAGE, LC_ALL, LC_MESSAGES, then LANG. Encodings are dropped, and a language
  // matches across countries, so pt_PT finds pt_BR. LANGUAGE is a list tried from the left: in
  // "fr:pt" there is no French, so pt picks pt_BR, although LANG asks for English. With no match
  // at all the result is "en".
  struct Case {
    std::map<std::string, std::string> env;
    std::string lang;
  } cases[] = {
      {{}, "en"},
      {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
      {{{"LANG", "pt_PT.UTF-8"}}, "pt_BR"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "C.UTF-8"}}, "en"},
      {{{"LC_MESSAGES", "pt_BR"}, {"LANG", "en_GB.UTF-8"}}, "pt_BR"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "pt_BR"}}, "en"},
      {{{"LANGUAGE", "fr:pt"}, {"LANG", "en_US.UTF-8"}}, "pt_BR"},
      {{{"LANGUAGE", "en:pt_BR"}, {"LANG", "pt_BR.UTF-8"}}, "en"},
  };
  for (auto& c : cases) {
    // Stands in for getenv, with a null pointer for a variable that is not set, so the cases do
    // not depend on the machine's own environment.
    auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(languageFromEnvironment(get, available), c.lang) << testing::PrintToString(c.env);
  }
}

using Recorder = moto::test::TextRecorder;

// A player's settings folder that outlives the worlds started on it. Calling start() twice on one
// profile acts as closing the game and opening it again with its settings kept. Process id and
// test name keep the folder from being shared, and it is deleted at the end.
struct Profile {
  fs::path dir = fs::temp_directory_path() / ("moto-locale-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Profile() { fs::create_directories(dir); }
  ~Profile() { fs::remove_all(dir); }
  std::unique_ptr<World> start() {
    auto w = std::make_unique<World>(ridetest::gameWorldOptions());
    // The order matters: the kept language is in the preferences, so they are opened before the
    // language is applied, and the menu is loaded after both.
    w->get<Preferences>().open(dir.string());
    game::applyLanguage(*w);
    w->loadSceneNow("Menu");
    w->frame(1.0f / 60);
    w->frame(1.0f / 60);
    return w;
  }
};

// The environment of this process for one test.
struct Env {
  // The value each variable had before it was changed, with nullopt for one that was not set, so
  // that it is unset again and not left empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, because the pointer from getenv may not stay
    // valid after setenv.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    // Undone from last to first, so a variable set twice ends with its original value and not the
    // one in between.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
  }
};

TEST(Locale, TheMenuSpeaksTheSystemsLanguageOrTheKeptOne) {
  Env env;
  // These three outrank LANG, so one left over from the machine running the test would decide the
  // language instead.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.set(v, nullptr);
  env.set("LANG", "pt_BR.UTF-8");
  Profile profile;
  {
    auto w = profile.start();
    EXPECT_EQ(w->get<Translations>().language(), "pt_BR");
    // The name typed is the same word as the button's English label. The button must be drawn as
    // "PILOTAR" and the name left as "RIDE", which shows that typed text does not go through the
    // catalogue.
    if (auto* name = w->find("UI/Name/Field")->getComponent<InputField>()) name->setText("RIDE");
    Recorder r;
    w->get<UiSystem>().paint(r);
    EXPECT_TRUE(r.drew("PILOTAR")) << "RIDE, translated";
    EXPECT_FALSE(r.drew("CHOOSE"));
    EXPECT_TRUE(r.drew("RIDE")) << "a name typed is shown as typed";
    // A text the catalogue lacks shows in English.
    EXPECT_EQ(w->get<Translations>().tr("No such text here"), "No such text here");
    // The notice of a lost room, in Portuguese words of our own.
    EXPECT_EQ(game::describeOnlineFailure(*w, "O Host fechou o servidor."), "O anfitrião fechou a sala.");
    // Why a session ended, with its figures kept.
    EXPECT_EQ(game::describeOnlineFailure(*w, "The game could not reach the host at 10.0.0.7:27015 within 10 s"),
              "O jogo não conseguiu alcançar o anfitrião em 10.0.0.7:27015 dentro de 10 s");
    EXPECT_EQ(game::describeOnlineFailure(*w, "The room is full (5 players)"), "A sala está cheia (5 jogadores)");
    EXPECT_EQ(game::describeOnlineFailure(*w, "Game version 1.2 does not match the host's 1.3: use the same version"),
              "A versão do jogo 1.2 não é a do anfitrião, 1.3: use a mesma versão");
    EXPECT_EQ(game::describeOnlineFailure(*w, "The room is full (5 players) and more"), "The room is full (5 players) and more")
        << "a text that only begins like a known one is not taken for it";
    // The setting is kept: English from now on, whatever the system says.
    game::chooseLanguage(*w, "en");
    Recorder english;
    w->get<UiSystem>().paint(english);
    EXPECT_TRUE(english.drew("CHOOSE"));
  }
  // The first world is gone by now, so this one can only know the choice from the saved
  // preferences. LANG still says Portuguese, and the kept "en" must win over it.
  auto again = profile.start();
  EXPECT_EQ(again->get<Translations>().language(), "en");
  EXPECT_EQ(again->get<Preferences>().getString(game::kLanguageKey, ""), "en");
  // Back to the system's choice.
  game::chooseLanguage(*again, "");
  EXPECT_EQ(again->get<Translations>().language(), "pt_BR");
  EXPECT_FALSE(again->get<Preferences>().hasKey(game::kLanguageKey));
}

TEST(Locale, ABrokenCatalogueIsRefusedAndEnglishStays) {
  std::unordered_map<std::string, std::string> texts;
  std::string error;
  EXPECT_FALSE(parseCatalogue("not a catalogue at all, just words", texts, error));
  EXPECT_NE(error.find("not a compiled gettext catalogue"), std::string::npos) << error;
  std::string mo = readFile(fs::path(MOTOGAME_GENERATED_DIR) / "locale" / "pt_BR.mo");
  ASSERT_GT(mo.size(), 100u);
  // The first 60 bytes are enough for a valid header, but the texts it points to lie beyond the
  // end. The parser has to check those positions and refuse, not read past the data.
  EXPECT_FALSE(parseCatalogue(mo.substr(0, 60), texts, error)) << "cut short";
  World w(ridetest::gameWorldOptions());
  // Neither an unknown language nor a name that leads out of the catalogue folder is accepted, and
  // a refused request leaves the current language as it was.
  EXPECT_FALSE(w.get<Translations>().setLanguage("xx_YY"));
  EXPECT_FALSE(w.get<Translations>().setLanguage("../pt_BR"));
  EXPECT_EQ(w.get<Translations>().language(), "en");
}

}  // namespace
}  // namespace moto
