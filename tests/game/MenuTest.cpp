// From start to ride: the loading screen and its consent question, the menu's
// name entry, the bike carousel and the second selector, the settings panel,
// the menu widgets, and the ride on the chosen bike.
#include <gtest/gtest.h>

#include "net/NetworkManager.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <unistd.h>

#include "RideFixture.h"
#include "engine/platform/AppServices.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"
#include "game/ads/Loading.h"
#include "game/garage/BikeSelection.h"
#include "game/garage/BikeShowcase.h"
#include "game/online/NameSelect.h"
#include "game/ui/MenuWidgets.h"
#include "game/ui/RidePause.h"
#include "game/garage/Workshop.h"
#include "game/ui/Settings.h"
#include "net/NetworkManager.h"

using namespace moto;
using namespace moto::game;
using ridetest::Ride;

namespace {

// Every line each World logged, debug lines included.
std::map<const World*, std::vector<std::string>>& logLines() {
  // Built on first use and kept for the whole test run. It is keyed by the World's address, so two
  // Worlds alive in one test keep separate lines.
  static std::map<const World*, std::vector<std::string>> lines;
  return lines;
}

// A game World on a profile folder of its own, so a "restart" is a new World
// on the same folder.
struct Profile {
  // The process id keeps test runs side by side apart, and the test name keeps tests apart. Two
  // Profiles in one test would share the folder, so loops that make one per case rely on the
  // previous one being destroyed first.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("moto-menu-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Creation and removal follow the struct's lifetime. A World declared after its Profile is
  // destroyed before it, so the folder goes away when nothing is running on it any more.
  Profile() { std::filesystem::create_directories(dir); }
  ~Profile() { std::filesystem::remove_all(dir); }
  // Opens the preferences, lets the test alter them through `before`, then loads the scene and
  // steps the first frame. The order matters: a value written after loading would come too late
  // for components that read it as the scene starts.
  std::unique_ptr<World> start(const std::string& scene,
                               const std::function<void(Preferences&)>& before = {}) {
    auto w = std::make_unique<World>(ridetest::gameWorldOptions());
    // The sink keeps this plain pointer because the unique_ptr is handed to the caller. The World
    // itself does not move, so the key stays right.
    World* raw = w.get();
    // A new World can get the address of one already destroyed, and without this it would inherit
    // that World's lines and let `logged` match old text.
    logLines()[raw].clear();
    w->log().addSink([raw](LogLevel, const std::string& line) { logLines()[raw].push_back(line); });
    w->get<Preferences>().open(dir.string());
    // A link is said in the log, never opened in a browser of the machine.
    w->get<AppServices>().setBrowserAllowed(false);
    // The game resets the mode to offline at every start (the services do it
    // in the game; nothing here starts them).
    if (!w->get<Preferences>().hasKey("Mode")) w->get<Preferences>().setInt("Mode", 2);
    // An empty function means the test wants the profile as it stands, either fresh or as an
    // earlier World on it left it.
    if (before) before(w->get<Preferences>());
    w->get<net::NetworkManager>().settings().listenPortOverride = 0;
    w->loadSceneNow(scene);
    w->frame(1.0f / 60);
    // A ride scene's bike comes through the networked layer a few frames in.
    for (int i = 0; i < 5 && w->findWithTag("MultiplayerObj") && !fisicaandamoto::Owner(*w); ++i) w->frame(1.0f / 60);
    return w;
  }
};

// Steps whole frames of 1/60 s. Adding 0.5 rounds to the nearest frame, since a float product a
// hair below a whole number would otherwise be cut to one frame less: 1.1 s gives 66 frames and
// 0.05 s gives 3.
void run(World& w, float seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) w.frame(1.0f / 60);
}

// Gives null both when the object isn't found and when it lacks the component. World::find passes
// over hidden objects, as the tests below rely on, so a hidden panel is reached through its
// parent's Transform::find instead.
template <class T>
T* at(World& w, const std::string& path) {
  GameObject* g = w.find(path);
  return g ? g->getComponent<T>() : nullptr;
}

// Calls the button's listeners directly, without a pointer event and without looking at
// `interactable`. A click on a disabled button therefore tests whether the handler itself refuses.
void click(World& w, const std::string& path) {
  auto* b = at<Button>(w, path);
  // In a helper, ASSERT leaves just the helper: the test is marked as failed, but the caller goes
  // on with its next line.
  ASSERT_TRUE(b) << path;
  b->onClick.invoke(w);
}

// Looks for a part of a message in the World's own error list, then in the lines caught by the
// sink that Profile::start adds. A World made by Ride has no such sink, so what a test expects
// from it has to be among its errors.
bool logged(World& w, const std::string& part) {
  for (auto& e : w.log().errors())
    if (e.find(part) != std::string::npos) return true;
  for (auto& e : logLines()[&w])
    if (e.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- consent and loading

TEST(Loading, WithNoChoiceRecordedTheGameWaitsForTheAnswerAndStoresExactlyIt) {
  // The stored number is 1 for a refusal and 0 for consent. Each case gets a Profile of its own,
  // so the answer of the first can't be taken for a recorded choice in the second.
  struct Case {
    const char* button;
    int stored;
  } cases[] = {{"Accept", 0}, {"Refuse", 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.button);
    Profile p;
    auto w = p.start("Loading");
    auto* loading = at<Loading>(*w, "UI");
    // One frame has run by now, so the question must not come up at once.
    EXPECT_FALSE(loading->popupShown());
    run(*w, 1.1f);
    EXPECT_TRUE(loading->popupShown()) << "asked after a second";
    EXPECT_EQ(w->time().timeScale(), 0.0f) << "time stands still while asking";
    EXPECT_FALSE(w->get<Preferences>().hasKey("npa")) << "a start is not a choice";
    // Ten seconds is far beyond the two after which the menu would follow if a choice were stored,
    // so staying here shows that the question really holds the game back.
    run(*w, 10);
    EXPECT_EQ(w->sceneName(), "Loading") << "the menu waits for the answer";
    click(*w, std::string("UI/ConsentPopup/") + c.button);
    EXPECT_FALSE(loading->popupShown());
    EXPECT_EQ(w->time().timeScale(), 1.0f);
    // The default of -1 matches neither case, so a key that was not written fails the check too.
    EXPECT_EQ(w->get<Preferences>().getInt("npa", -1), c.stored);
    // With loads waited for, the scene change depends on the frames counted here and not on how
    // fast the machine reads the scene.
    w->setWaitForBackgroundLoads(true);
    run(*w, 1.2f);
    EXPECT_EQ(w->sceneName(), "Menu");
  }
}

TEST(Loading, ARecordedChoiceIsKeptAndTheMenuFollowsAfterTwoSeconds) {
  Profile p;
  auto w = p.start("Loading", [](Preferences& prefs) { prefs.setInt("npa", 1); });
  w->setWaitForBackgroundLoads(true);
  // With the frame from start this makes 91 frames, about 1.52 s, still short of two seconds. The
  // 36 frames run further down bring it to 127, about 2.12 s, just past them.
  run(*w, 1.5f);
  EXPECT_FALSE(at<Loading>(*w, "UI")->popupShown());
  EXPECT_EQ(w->sceneName(), "Loading");
  run(*w, 0.6f);
  EXPECT_EQ(w->sceneName(), "Menu");
  EXPECT_EQ(w->get<Preferences>().getInt("npa", -1), 1) << "refusal survives the start";
}

// Forgetting writes -1 under "npa" instead of removing the key, and the loading screen has to
// treat that value as no choice at all.
TEST(Loading, TheAdsSettingsButtonForgetsTheChoiceAndAsksAgain) {
  Profile p;
  auto w = p.start("Menu", [](Preferences& prefs) { prefs.setInt("npa", 0); });
  EXPECT_FALSE(w->find("UI/SettingsPanel")) << "closed until asked for";
  click(*w, "UI/Side/Settings");
  click(*w, "UI/SettingsPanel/AdsSettings");
  // Three frames are enough for the change of scene asked for by the click to take place.
  run(*w, 0.05f);
  // The default of 7 tells a stored -1 from a missing key.
  EXPECT_EQ(w->get<Preferences>().getInt("npa", 7), -1);
  EXPECT_EQ(w->sceneName(), "Loading");
  run(*w, 1.1f);
  EXPECT_TRUE(at<Loading>(*w, "UI")->popupShown());
}

// ---------------------------------------------------------------- name and notice

TEST(NameSelect, NamesOfTwoToThirtyTwoUtf16UnitsAreStoredOthersWarn) {
  // The save counts UTF-16 units, neither bytes nor characters. The motorcycle sign takes four
  // bytes in UTF-8 and two UTF-16 units, so 15 letters and the sign make 17 and pass, while 31
  // letters and the sign make 33 and are refused although they are just 32 characters.
  Profile p;
  auto w = p.start("Menu");
  auto* field = at<InputField>(*w, "UI/Name/Field");
  EXPECT_EQ(field->text(), "Guest") << "the default name";
  field->characterLimit = 0;  // the save checks what the field's own limit might let through
  // The warning starts hidden, so it is looked up through its parent's transform. The pointer
  // stays good for all cases because the scene isn't changed.
  GameObject* warning = &w->find("UI/Name")->transform().find("Warning")->gameObject();
  const std::string thirtyTwo(32, 'a');
  struct Case {
    std::string name;
    bool stored;
  } cases[] = {{"Al", true},        {thirtyTwo, true},         {"A", false},
               {thirtyTwo + "a", false}, {"João", true},     {std::string(15, 'a') + "\xF0\x9F\x8F\x8D", true},
               {std::string(31, 'a') + "\xF0\x9F\x8F\x8D", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back before each case, so that a refused name shows as "Before" and not as the name the
    // previous case stored.
    w->get<Preferences>().setString("playername", "Before");
    field->setText(c.name);
    click(*w, "UI/Name/Save");
    EXPECT_EQ(w->get<Preferences>().getString("playername"), c.stored ? c.name : "Before");
    EXPECT_EQ(warning->activeSelf(), !c.stored);
  }
}

TEST(Atualizar, AStoredNoticeShowsOnceInTheFirstFrame) {
  Profile p;
  // A 1 under "message" asks for the notice. Showing it sets the value to 0, which keeps the next
  // start from showing it again; the default of 9 makes a missing key fail.
  auto w = p.start("Menu", [](Preferences& prefs) { prefs.setInt("message", 1); });
  EXPECT_TRUE(w->find("UI")->transform().find("Notice")->gameObject().activeSelf());
  EXPECT_EQ(w->get<Preferences>().getInt("message", 9), 0);
}

// ---------------------------------------------------------------- carousel

TEST(Carousel, MovesStayInsideTheListAndEveryMoveIsStored) {
  Profile p;
  auto w = p.start("Menu");
  auto* c = at<escolarveiculos>(*w, "Showroom");
  ASSERT_EQ(c->bikes.size(), 4u);
  EXPECT_EQ(c->SelectedIndexBike, 0) << "nothing stored: the first bike";
  // The index is already 0, so a wrong value is planted in the store. Without it the check after
  // the move would pass even if nothing had been written.
  w->get<Preferences>().setInt("Selected", 5);
  c->MoveIndex(-1);
  EXPECT_EQ(c->SelectedIndexBike, 0);
  EXPECT_EQ(w->get<Preferences>().getInt("Selected", 5), 0) << "a refused move still stores";
  // Three clicks go from bike 0 to bike 3, the last of four. The other three must leave the index
  // there, neither running past the end nor wrapping round to the first.
  for (int i = 0; i < 6; ++i) click(*w, "UI/Carousel/Next");
  EXPECT_EQ(c->SelectedIndexBike, 3);
  int shown = 0;
  // Adds one for each visible bike, so a sum of 1 rules out both an empty stand and a bike left
  // behind by an earlier move.
  for (auto& b : c->bikes) shown += b.bikeObj->activeSelf();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(c->bikes[3].bikeObj->activeSelf());
}

TEST(Carousel, ALockedBikeUnlocksThroughItsLinkAndStaysUnlockedAfterARestart) {
  Profile p;
  {
    // This World lives in an inner block and is gone before the second start, so what the second
    // one knows can have come just from the profile folder.
    auto w = p.start("Menu");
    auto* c = at<escolarveiculos>(*w, "Showroom");
    auto* select = at<Button>(*w, "UI/Carousel/Select");
    c->MoveIndex(2);
    ASSERT_TRUE(c->bikes[2].locked());
    // PanelSelected is the bike's index into the list of panels, so the panel to expect is taken
    // from the bike and not from its place in the carousel.
    GameObject* panel = c->SubscribePanels[static_cast<size_t>(c->bikes[2].PanelSelected)].get();
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_FALSE(select->interactable);
    // The path is read while the panel is visible, since `click` wouldn't find the button under a
    // hidden one.
    click(*w, panel->path() + "/Unlock");
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(select->interactable);
    EXPECT_EQ(w->get<Preferences>().getInt("bikeUnlocked2"), 1);
    // A test World starts no browser: it records the address it was asked to
    // open, by default a page the game ships.
    ASSERT_EQ(w->get<AppServices>().openedUrls().size(), 1u);
    const std::string opened = w->get<AppServices>().openedUrls()[0];
    // rfind with position 0 can match just at the start, so this is a test for the prefix.
    EXPECT_EQ(opened.rfind("file:///", 0), 0u) << opened;
    EXPECT_TRUE(std::filesystem::is_regular_file(opened.substr(7))) << opened;
    EXPECT_NE(opened.find("/web/follow.html"), std::string::npos) << opened;
    click(*w, "UI/Carousel/Select");
    EXPECT_EQ(w->get<Preferences>().getInt("IdBike"), 2);
    // Looks at bike 3 without choosing it. That leaves "Selected" at 3 and "IdBike" at 2, so the
    // second start can show which of the two the menu goes by.
    c->MoveIndex(1);
    EXPECT_TRUE(c->bikes[3].locked()) << "unlocking one bike unlocks no other";
  }
  auto w = p.start("Menu");
  auto* c = at<escolarveiculos>(*w, "Showroom");
  EXPECT_EQ(c->SelectedIndexBike, 2) << "the menu reopens on the chosen bike, not the last one looked at";
  EXPECT_FALSE(c->bikes[2].locked());
  EXPECT_TRUE(c->bikes[3].locked());
}

TEST(Carousel, TheFollowAddressIsASettingAndThePrivacyPolicyAPageTheGameShips) {
  Profile p;
  // A value stored under "links.subscribe" takes the place of the page that opens by default. The
  // same unlock button is used, and exactly this address must be recorded, once.
  auto w = p.start("Menu", [](Preferences& prefs) { prefs.setString("links.subscribe", "https://example.org/news"); });
  auto* c = at<escolarveiculos>(*w, "Showroom");
  c->MoveIndex(2);
  GameObject* panel = c->SubscribePanels[static_cast<size_t>(c->bikes[2].PanelSelected)].get();
  click(*w, panel->path() + "/Unlock");
  EXPECT_EQ(w->get<AppServices>().openedUrls(), std::vector<std::string>{"https://example.org/news"});

  // The consent question's privacy policy: the page installed with the game,
  // saying what is kept.
  auto loading = p.start("Loading");
  run(*loading, 1.5f);
  click(*loading, "UI/ConsentPopup/PrivacyPolicy");
  ASSERT_EQ(loading->get<AppServices>().openedUrls().size(), 1u);
  const std::string page = loading->get<AppServices>().openedUrls()[0];
  ASSERT_EQ(page.rfind("file:///", 0), 0u) << page;
  // The page is read from disk to check its words, so an address that points to nothing fails here
  // as well: the text stays empty and none of the words is found.
  std::ifstream in(page.substr(7));
  std::stringstream text;
  text << in.rdbuf();
  for (const char* kept : {"profile", "install id", "consent", "Ad counts"})
    EXPECT_NE(text.str().find(kept), std::string::npos) << kept;
  // Nothing from outside reaches past the content folder.
  EXPECT_FALSE(loading->get<AppServices>().openURL("content:../../etc/passwd"));
  // A path inside the content folder is refused as well when there is no such page.
  EXPECT_FALSE(loading->get<AppServices>().openURL("content:web/none.html"));
}

// Counts what the screen draws of each kind.
struct ShapeCounter : UiPainter {
  // Filled and stroked circles go into one count, because a slider's knob could be drawn either
  // way. The other shapes are accepted and dropped.
  int circles = 0, texts = 0;
  void fillRect(const ScreenRect&, Color, float) override {}
  void strokeRect(const ScreenRect&, Color, float, float) override {}
  void fillGradient(const ScreenRect&, Color, Color, Color, Color) override {}
  void fillCircle(Vector2, float, Color) override { ++circles; }
  void strokeCircle(Vector2, float, Color, float) override { ++circles; }
  void fillTriangle(Vector2, Vector2, Vector2, Color) override {}
  void line(Vector2, Vector2, Color, float) override {}
  void text(const ScreenRect&, std::string_view, const TextStyle&) override { ++texts; }
  Vector2 measureText(std::string_view s, float size, bool) override { return {size * 0.5f * s.size(), size}; }
  void image(const ScreenRect&, const Sprite&, Color) override {}
  void pushClip(const ScreenRect&) override {}
  void popClip() override {}
};

TEST(LoadingScreen, TheProgressBarHasNoKnobToDragAndTheConsentTextSitsUnderItsTitle) {
  Profile p;
  auto w = p.start("Loading");
  auto* bar = at<Slider>(*w, "UI/Progress");
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->interactable);
  ShapeCounter shapes;
  // Painted before the question appears, so a circle counted here can't come from the popup.
  w->get<UiSystem>().paint(shapes);
  EXPECT_EQ(shapes.circles, 0) << "a knob would look draggable";
  // The popup comes up after one second, and its parts can't be found by path before that.
  run(*w, 1.5f);
  ASSERT_TRUE(w->find("UI/ConsentPopup"));
  auto* title = at<Text>(*w, "UI/ConsentPopup/Title");
  auto* body = at<Text>(*w, "UI/ConsentPopup/Body");
  // The body's text starts right under the title, not in the middle of a box.
  EXPECT_EQ(body->align().y, 0.0f);
  // Screen y grows downwards, so this is the gap from the title's lower edge to the body's top,
  // and it must stay under half a title's height. For a title 40 high that means less than 20.
  EXPECT_LT(body->screenRect().y - (title->screenRect().y + title->screenRect().height), title->screenRect().height * 0.5f);
  // Nor a box much taller than what it says: the privacy link follows the text closely.
  const ScreenRect popup = at<Image>(*w, "UI/ConsentPopup")->screenRect();
  const ScreenRect link = at<Button>(*w, "UI/ConsentPopup/PrivacyPolicy")->screenRect();
  EXPECT_LT(popup.height, popup.width * 0.5f);
  // The other side of the limit on the popup's height: the link must start more than two title
  // heights below the body's top, so the box can't be made small by pushing the link up over the
  // text.
  EXPECT_GT(link.y, body->screenRect().y + title->screenRect().height * 2);
}

// Exactly 1 opens a locked bike, and a test for "not zero" would wrongly accept the 2. Bike 0 has
// no lock, so a stored 0 must not close it.
TEST(Carousel, AnUnlockValueOtherThanOneKeepsTheBikeLockedAndFreeBikesIgnoreIt) {
  Profile p;
  auto w = p.start("Menu", [](Preferences& prefs) {
    prefs.setInt("bikeUnlocked2", 2);
    prefs.setInt("bikeUnlocked0", 0);
  });
  auto* c = at<escolarveiculos>(*w, "Showroom");
  EXPECT_TRUE(c->bikes[2].locked());
  EXPECT_FALSE(c->bikes[0].locked());
}

TEST(Carousel, StoredIndicesOutsideTheListsFallBackToTheFirstBike) {
  // One index past the end of the four bikes and one below the start, as a check against the upper
  // end alone would let -1 through.
  for (int bad : {9, -1}) {
    SCOPED_TRACE(bad);
    Profile p;
    auto w = p.start("Menu", [bad](Preferences& prefs) {
      prefs.setInt("Selected", bad);
      prefs.setInt("IdBike", bad);
      // A stored length far beyond the four bikes must not lead the second selector outside its
      // own list when it is shown below.
      prefs.setInt("IdUnlock.Length", 40);
    });
    EXPECT_EQ(at<escolarveiculos>(*w, "Showroom")->SelectedIndexBike, 0);
    EXPECT_TRUE(logged(*w, "\"Selected\" = " + std::to_string(bad)));
    GameObject* quick = &w->find("UI")->transform().find("QuickPick")->gameObject();
    quick->setActive(true);
    run(*w, 0.05f);
    EXPECT_EQ(quick->getComponent<SelttMoto>()->selectedBikeIndex, 0);
    // Starts the ride on the same folder, where the bad "IdBike" is still stored, because the ride
    // has to check the value for itself and can't count on the menu having put it right.
    auto ride = p.start("JogoCena");
    run(*ride, 0.1f);  // the bike comes through the networked layer a few frames in
    ASSERT_TRUE(fisicaandamoto::Owner(*ride));
    EXPECT_EQ(fisicaandamoto::Owner(*ride)->gameObject().templateName(), "Bike0");
    EXPECT_TRUE(logged(*ride, "\"IdBike\" = " + std::to_string(bad))) << "the fallback is said";
  }
}

TEST(Carousel, WhatTheMenuShowsIsWhatRideStarts) {
  Profile p;
  auto w = p.start("Menu", [](Preferences& prefs) {
    // The two keys differ on purpose: "IdBike" holds the chosen bike and "Selected" the one last
    // looked at. Opening on bike 1 shows that the choice wins.
    prefs.setInt("IdBike", 1);
    prefs.setInt("Selected", 3);  // looked at last, never chosen
  });
  auto* c = at<escolarveiculos>(*w, "Showroom");
  auto* ride = at<Button>(*w, "UI/Carousel/Ride");
  EXPECT_EQ(c->SelectedIndexBike, 1) << "opens on the chosen bike";
  EXPECT_TRUE(w->find("UI/Carousel/Chosen")) << "and says it is the chosen one";
  c->MoveIndex(1);  // a locked bike
  EXPECT_FALSE(w->find("UI/Carousel/Chosen")) << "\"Chosen\" only under the chosen bike";
  EXPECT_FALSE(ride->interactable) << "RIDE can't start a locked bike";
  // The button is disabled, but `click` calls its listeners all the same, so the handler has to
  // turn the locked bike away without changing scene or choice.
  click(*w, "UI/Carousel/Ride");
  run(*w, 0.05f);
  EXPECT_EQ(w->sceneName(), "Menu");
  EXPECT_EQ(w->get<Preferences>().getInt("IdBike"), 1);
  // From bike 2 back to bike 0 in one move. The step may be larger than one as long as it ends
  // inside the list.
  c->MoveIndex(-2);  // the first bike, free, not chosen
  EXPECT_FALSE(w->find("UI/Carousel/Chosen"));
  EXPECT_TRUE(ride->interactable);
  click(*w, "UI/Carousel/Select");
  EXPECT_TRUE(w->find("UI/Carousel/Chosen"));
  // Select has just stored bike 0, and this moves to bike 1 without choosing it. The 1 found under
  // "IdBike" at the end must therefore have been written by the ride button.
  c->MoveIndex(1);
  click(*w, "UI/Carousel/Ride");  // RIDE rides the bike on the stand
  run(*w, 0.1f);
  EXPECT_EQ(w->sceneName(), "JogoCena");
  EXPECT_EQ(w->get<Preferences>().getInt("Mode"), 2);
  ASSERT_TRUE(fisicaandamoto::Owner(*w));
  EXPECT_EQ(fisicaandamoto::Owner(*w)->gameObject().name(), "Bike1");
  EXPECT_EQ(w->get<Preferences>().getInt("IdBike"), 1);
}

TEST(Carousel, TheShowcaseShowsABikeThatDoesNotRide) {
  Profile p;
  auto w = p.start("Menu");
  at<escolarveiculos>(*w, "Showroom")->MoveIndex(2);
  run(*w, 0.05f);
  auto* show = at<BikeShowcase>(*w, "Showroom/Show2");
  ASSERT_TRUE(show && show->model());
  EXPECT_FALSE(fisicaandamoto::Owner(*w)) << "no showroom bike claims to be the player's";
  // The argument asks for inactive objects too, so a physics body on a bike waiting out of sight
  // would also be counted.
  EXPECT_EQ(w->findObjectsOfType<Rigidbody>(true).size(), 0u);
  EXPECT_GT(show->model()->getComponentsInChildren<MeshRenderer>(true).size(), 8u);
  EXPECT_TRUE(show->figures().ok);
  EXPECT_GT(show->figures().massKg, 100);
  // Taken before a full second of frames, because the turning is seen as the angle in degrees
  // between the two rotations and not read from a speed.
  const Quaternion before = show->model()->transform().localRotation();
  run(*w, 1);
  EXPECT_GT(Quaternion::angle(before, show->model()->transform().localRotation()), 10) << "it turns on its stand";
}

// ---------------------------------------------------------------- second selector

TEST(SecondSelector, KeepsItsOwnLockListAndStoresItWhole) {
  Profile p;
  auto w = p.start("Menu");
  GameObject* quick = &w->find("UI")->transform().find("QuickPick")->gameObject();
  quick->setActive(true);
  run(*w, 0.05f);
  auto* s = quick->getComponent<SelttMoto>();
  // In this list 1 means locked, the reverse of the "bikeUnlocked" keys, where 1 means unlocked.
  // Bikes 0 and 1 are free here, and 2 and 3 are locked.
  EXPECT_EQ(s->IdUnlocked, (std::vector<int>{0, 0, 1, 1})) << "nothing stored: the editor's list";
  EXPECT_FALSE(s->buttonReward->activeSelf());
  // Five steps to the right from bike 0 end at 3 and stay there, as the index stops at the last of
  // four.
  for (int i = 0; i < 5; ++i) s->direita();
  EXPECT_EQ(s->selectedBikeIndex, 3);
  run(*w, 0.05f);
  EXPECT_TRUE(s->buttonReward->activeSelf());
  // Back from 3 to 2, which is then unlocked. The list becomes 0, 0, 0, 1 and is stored entry by
  // entry along with its length, so "IdUnlock3" is written although bike 3 was not touched.
  s->esquerda();
  s->liberaidd();
  Preferences& prefs = w->get<Preferences>();
  EXPECT_EQ(prefs.getInt("IdUnlock.Length"), 4);
  EXPECT_EQ(prefs.getInt("IdUnlock2", 9), 0);
  EXPECT_EQ(prefs.getInt("IdUnlock3", 9), 1);
  EXPECT_EQ(prefs.getInt("bikeUnlocked2"), 1) << "unlocked here is unlocked in the carousel too";
  s->esquerda();
  s->liberaidd();  // already free: stores the same list again
  EXPECT_EQ(prefs.getInt("IdUnlock.Length"), 4);
  // The selector stands on bike 1 after the step left above, and this makes it the chosen bike.
  s->salvautimoid();
  EXPECT_EQ(prefs.getInt("IdBike"), 1);
}

TEST(SecondSelector, ALockedBikeCannotBeChosenOrRiddenAndUnlocksAreShared) {
  Profile p;
  auto w = p.start("Menu");
  // Unlocked in the carousel first.
  auto* c = at<escolarveiculos>(*w, "Showroom");
  c->MoveIndex(3);
  // Called directly with an address of its own, since what counts here is the unlock it stores for
  // bike 3, the one the carousel stands on.
  c->UnlockMoto("https://motogame.example/subscribe");
  GameObject* quick = &w->find("UI")->transform().find("QuickPick")->gameObject();
  quick->setActive(true);
  run(*w, 0.05f);
  auto* s = quick->getComponent<SelttMoto>();
  auto* use = at<Button>(*w, "UI/QuickPick/Use");
  s->direita();
  s->direita();  // bike 2: locked in both
  run(*w, 0.05f);
  EXPECT_TRUE(s->buttonReward->activeSelf());
  EXPECT_FALSE(use->interactable);
  click(*w, "UI/QuickPick/Use");
  // Choosing is tried through the button and by a direct call. The button's disabled state stops
  // neither, so the refusal has to be in the code they reach.
  s->salvautimoid();
  run(*w, 0.05f);
  EXPECT_EQ(w->sceneName(), "Menu") << "a locked bike rides nowhere";
  // The default of 0 lets this hold whether the key is missing or still names the first bike; a
  // stored 2 would fail.
  EXPECT_EQ(w->get<Preferences>().getInt("IdBike", 0), 0) << "and is not chosen";
  s->direita();  // bike 3: unlocked in the carousel
  run(*w, 0.05f);
  EXPECT_FALSE(s->buttonReward->activeSelf()) << "the carousel's unlock counts here";
  EXPECT_TRUE(use->interactable);
  click(*w, "UI/QuickPick/Use");
  run(*w, 0.1f);
  EXPECT_EQ(w->sceneName(), "JogoCena") << "RIDE THIS ONE rides it";
  ASSERT_TRUE(fisicaandamoto::Owner(*w));
  EXPECT_EQ(fisicaandamoto::Owner(*w)->gameObject().name(), "Bike3");
}

// ---------------------------------------------------------------- settings

TEST(Settings, RenderDistanceIsClampedStoredAndReachesTheCamera) {
  Profile p;
  auto w = p.start("JogoCena");
  click(*w, "HUD/Pause");
  // The settings panel is hidden until Pause opens it, and `at` would give null before that click.
  auto* s = at<slider244>(*w, "HUD/SettingsPanel");
  EXPECT_EQ(s->renderDistanceSlider->value(), 1000) << "nothing stored";
  struct Case {
    // The first two values lie outside the range of 100 to 1000 and are pulled to its ends. The
    // third is kept as it is, and it comes last so that 420 is the distance the restart must bring
    // back.
    float moved, stored;
  } cases[] = {{50, 100}, {5000, 1000}, {420, 420}};
  for (auto& c : cases) {
    // Called directly instead of through the slider, whose own range might already hold the value
    // back and hide a missing clamp.
    s->OnRenderDistanceChanged(c.moved);
    EXPECT_EQ(w->get<Preferences>().getFloat("RenderDistance"), c.stored);
    EXPECT_EQ(Camera::main(*w)->farClipPlane, c.stored);
  }
  auto again = p.start("JogoCena");
  EXPECT_EQ(Camera::main(*again)->farClipPlane, 420) << "a restart keeps the distance";
  click(*again, "HUD/Pause");
  EXPECT_EQ(at<slider244>(*again, "HUD/SettingsPanel")->renderDistanceSlider->value(), 420);
}

TEST(Settings, VolumeQualityShadowsAndControlsActOnTheGame) {
  Profile p;
  auto w = p.start("JogoCena");
  click(*w, "HUD/Pause");
  auto* v = at<voltargaragem>(*w, "HUD/SettingsPanel");
  // Setting the slider's value has to notify its listeners, because the mixer is read right
  // afterwards with no frame in between.
  at<Slider>(*w, "HUD/SettingsPanel/Volume")->setValue(-20);
  float db = 0;
  ASSERT_TRUE(w->get<AudioMixer>().getFloat("Volume", db));
  EXPECT_EQ(db, -20) << "decibels straight onto the mixer";
  // Levels count downwards in quality: Low is 2 and High is 0.
  click(*w, "HUD/SettingsPanel/Low");
  EXPECT_EQ(w->get<QualitySettings>().level(), 2);
  click(*w, "HUD/SettingsPanel/High");
  EXPECT_EQ(w->get<QualitySettings>().level(), 0);
  v->SetShadows(false);
  EXPECT_EQ(v->light->shadows, LightShadows::None);
  v->SetShadows(true);
  EXPECT_EQ(v->light->shadows, LightShadows::Soft) << "soft, never hard";
  EXPECT_EQ(v->light->gameObject().name(), "Sun");
  // False means buttons instead of the joystick. It is stored as 0 under "jm", which the second
  // World below reads from the same profile to hide the joystick from the start.
  v->SetMode(false);
  EXPECT_EQ(w->get<Preferences>().getInt("jm", 1), 0);
  EXPECT_FALSE(w->find("HUD/Joystick")) << "buttons mode hides the joystick";
  click(*w, "HUD/SettingsPanel/SchemeArrows");
  EXPECT_EQ(w->get<Preferences>().getInt("idcontros"), 1);

  auto again = p.start("JogoCena");
  // Quality was left at High above, but a new World starts at the default level. The controls,
  // read in the lines after this, do come back.
  EXPECT_EQ(again->get<QualitySettings>().level(), QualitySettings::kDefaultLevel) << "quality is not kept";
  EXPECT_EQ(again->get<Preferences>().getInt("jm", 1), 0);
  EXPECT_FALSE(again->find("HUD/Joystick")) << "the controller mode is kept";
  click(*again, "HUD/Pause");
  EXPECT_EQ(at<amd>(*again, "HUD/SettingsPanel")->idcontros, 1);
  EXPECT_FALSE(at<Toggle>(*again, "HUD/SettingsPanel/Joystick")->isOn()) << "the panel shows the kept mode";
}

TEST(Settings, StickAndArrowsSwitchTheControlsAndThePanelMarksWhatIsInUse) {
  Profile p;
  auto w = p.start("JogoCena");
  click(*w, "HUD/Pause");
  ASSERT_TRUE(w->find("HUD/Joystick"));
  click(*w, "HUD/SettingsPanel/SchemeArrows");
  EXPECT_EQ(w->get<Preferences>().getInt("jm", 1), 0) << "ARROWS: the arrow buttons";
  EXPECT_FALSE(w->find("HUD/Joystick"));
  // The toggle is checked after one more frame, which gives the panel time to follow the mode that
  // the button has just set.
  w->frame(1.0f / 60);
  EXPECT_FALSE(at<Toggle>(*w, "HUD/SettingsPanel/Joystick")->isOn()) << "the toggle says the same";
  auto* stick = at<Button>(*w, "HUD/SettingsPanel/SchemeJoystick");
  auto* arrows = at<Button>(*w, "HUD/SettingsPanel/SchemeArrows");
  EXPECT_NE(arrows->normalColor, stick->normalColor) << "the scheme in use is marked";
  // The highlight colour is taken from the button in use instead of being written into the test.
  // The stick and the quality buttons are then compared with it, so a change of palette does not
  // break them.
  const Color marked = arrows->normalColor;
  click(*w, "HUD/SettingsPanel/SchemeJoystick");
  EXPECT_EQ(w->get<Preferences>().getInt("jm", 0), 1) << "STICK: the floating stick";
  EXPECT_TRUE(w->find("HUD/Joystick"));
  w->frame(1.0f / 60);
  EXPECT_EQ(stick->normalColor, marked);

  // Each quality button is marked while its level is the one in use.
  for (const char* level : {"Low", "Medium", "High"}) {
    click(*w, std::string("HUD/SettingsPanel/") + level);
    w->frame(1.0f / 60);
    // After each choice all three buttons are compared: the chosen one must have the marked colour
    // and the other two must not, which also catches an old mark left standing.
    for (const char* other : {"Low", "Medium", "High"})
      EXPECT_EQ(at<Button>(*w, std::string("HUD/SettingsPanel/") + other)->normalColor == marked,
                std::string(level) == other)
          << level << " chosen, " << other << " shown";
  }
}

TEST(Settings, RowsAPlaceHasNoUseForLeaveNoGap) {
  Profile p;
  for (const char* scene : {"Menu", "JogoCena"}) {
    SCOPED_TRACE(scene);
    auto w = p.start(scene);
    // The same panel hangs under "UI" in the menu and under "HUD" in a ride, and is opened by a
    // different button in each.
    const std::string root = std::string(scene) == "Menu" ? "UI/SettingsPanel/" : "HUD/SettingsPanel/";
    click(*w, std::string(scene) == "Menu" ? "UI/Side/Settings" : "HUD/Pause");
    w->frame(1.0f / 60);
    // The last row shown, then the panel's bottom buttons: one row's step apart at most.
    std::string last = root + "Language";
    // Listed from top to bottom, so the last one found is the lowest row on show. Hidden rows are
    // not found, and if both are hidden the language button stays the reference.
    for (const char* row : {"SpawnRow/Spawn0", "WorkshopRow/GoToWorkshop"})
      if (w->find(root + row)) last = root + row;
    const ScreenRect above = at<Button>(*w, last)->screenRect();
    const ScreenRect ads = at<Button>(*w, root + "AdsSettings")->screenRect();
    EXPECT_GT(ads.y, above.y + above.height);
    // The space below the last row must be less than 1.2 of its heights. With a row 50 high that
    // is under 60, so the room of a hidden row left empty would show.
    EXPECT_LT(ads.y - (above.y + above.height), above.height * 1.2f) << last << " is followed by a gap";
  }
}

TEST(Settings, RespawnMovesTheWholeBikeToASpawnPointKeepingItsHeading) {
  Ride r("JogoCena");
  click(r.w(), "HUD/Pause");
  // Closing the panel lets time run again, which the frames after it need.
  click(r.w(), "HUD/SettingsPanel/Close");
  r.run(0.05f);
  // The panel is hidden again by now, but its component still holds the spawn points, so it is
  // fetched through the transform.
  auto* v = r.w().find("HUD")->transform().find("SettingsPanel")->gameObject().getComponent<voltargaragem>();
  ASSERT_GE(v->spawnPoints.size(), 3u);
  // The list's size is the first index outside it, used below to ask for a spawn point that
  // doesn't exist.
  const int past = static_cast<int>(v->spawnPoints.size());
  EXPECT_TRUE(v->spawnRow->activeSelf());
  fisicaandamoto* bike = r.bike();
  bike->rb->setRotation(Quaternion::euler(0, 30, 0));
  // The rear wheel is a rigid body of its own. Its offset from the frame is kept here, since
  // moving the frame alone would put the bike in place and leave the wheel behind.
  const Vector3 wheelGap = bike->rWheelRb->position() - bike->rb->position();
  v->Respawn(2);
  const Vector3 target = v->spawnPoints[2]->transform().position();
  EXPECT_LT((bike->rb->position() - target).magnitude(), 1e-3f);
  EXPECT_LT((bike->rWheelRb->position() - bike->rb->position() - wheelGap).magnitude(), 1e-3f) << "wheels come along";
  EXPECT_NEAR(bike->transform().eulerAngles().y, 30, 0.1f);
  // A bad index is logged and must leave the bike at the point it reached before, not send it to
  // some other one.
  v->Respawn(past);
  EXPECT_TRUE(logged(r.w(), "no spawn point " + std::to_string(past)));
  EXPECT_LT((bike->rb->position() - target).magnitude(), 1e-3f);
}

TEST(Settings, TheWorkshopButtonTakesTheBikeBeforeTheSpotWhereThereIsOne) {
  Ride r("JogoCena");
  click(r.w(), "HUD/Pause");
  auto* v = r.w().find("HUD")->transform().find("SettingsPanel")->gameObject().getComponent<voltargaragem>();
  ASSERT_TRUE(v->workshopRow);
  EXPECT_TRUE(v->workshopRow->activeSelf());
  // Pressed while time is stopped. After the panel is closed, 1.5 s of riding time let the bike
  // settle on its wheels before it is measured.
  click(r.w(), "HUD/SettingsPanel/WorkshopRow/GoToWorkshop");
  click(r.w(), "HUD/SettingsPanel/Close");
  r.run(1.5f);
  game::modifica* spot = game::modifica::Instance(r.w()).get();
  ASSERT_TRUE(spot && spot->oficinaPlace);
  fisicaandamoto* bike = r.bike();
  const Vector3 d = bike->rb->position() - spot->oficinaPlace->transform().position();
  // Height is left out, so this is the distance along the ground. It must lie between 1.5 and 2.5:
  // near the spot, but not on top of it.
  EXPECT_LT(std::hypot(d.x, d.z), 2.5f);
  EXPECT_GT(std::hypot(d.x, d.z), 1.5f);
  EXPECT_LT(bike->rb->velocity().magnitude(), 0.3f) << "standing, settled on its wheels";
  const Vector3 e = bike->transform().eulerAngles();
  // Angles are read from 0 to 360, so a lean of 5 degrees to the other side appears as 355. Taking
  // the smaller of 355 and 5 gives the real lean.
  EXPECT_LT(std::min(e.z, 360 - e.z), 10.0f) << "upright";
  // remainder brings the difference to between -180 and 180: headings of 359 and 1 differ by 358,
  // which becomes -2 and passes.
  EXPECT_NEAR(std::remainder(e.y - spot->oficinaPlace->transform().eulerAngles().y, 360.0f), 0, 5.0f) << "facing the spot's way";
  EXPECT_TRUE(spot->enterOficinaBtn->activeSelf()) << "near enough to go in";

  // Where there is no workshop the button is not offered.
  Ride track("CenaPlay");
  click(track.w(), "HUD/Pause");
  auto* t = track.w().find("HUD")->transform().find("SettingsPanel")->gameObject().getComponent<voltargaragem>();
  // The row exists in this scene too and is merely hidden, which tells a row switched off from one
  // that was not built.
  ASSERT_TRUE(t->workshopRow);
  EXPECT_FALSE(t->workshopRow->activeSelf());
}

TEST(RidePause, PauseStopsTimeAndEscapeLeadsBackToTheMenu) {
  Ride r("JogoCena");
  click(r.w(), "HUD/Pause");
  EXPECT_EQ(r.w().time().timeScale(), 0.0f);
  EXPECT_TRUE(r.w().find("HUD/SettingsPanel"));
  click(r.w(), "HUD/SettingsPanel/Close");
  r.run(0.05f);
  EXPECT_EQ(r.w().time().timeScale(), 1.0f) << "closing the panel resumes";
  // Escape goes down at once and up 0.1 s later, fed in as scripted input so that it takes the
  // route of a real key and not a direct call.
  r.script("0 keydown Escape\n0.1 keyup Escape\n");
  r.run(0.1f);
  EXPECT_EQ(r.w().sceneName(), "Menu");
  // Going back to the menu is all that Escape may do here; it must not ask the program to close as
  // well.
  EXPECT_FALSE(r.w().quitRequested());
}

// ---------------------------------------------------------------- menu widgets

TEST(MenuWidgets, SwitchesAndTogglesStartAsTheirFieldsSay) {
  World w(ridetest::gameWorldOptions());
  GameObject* a = w.createObject("A");
  GameObject* b = w.createObject("B");
  GameObject* holder = w.createObject("Holder");
  auto* t = holder->addComponent<trocatoogl>();
  // The fields are filled before the first frame, when the components start and hide the objects
  // they hold. `a` is given to both components on purpose.
  t->Object2Toggle = a;
  auto* so = holder->addComponent<SwitchObjects>();
  so->objects = {a, b};
  w.frame(1.0f / 60);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_FALSE(b->activeSelf());
  so->Switch();
  EXPECT_TRUE(a->activeSelf() && b->activeSelf());
  // The switch has already made `a` visible, yet this call leaves it visible. The toggle goes by a
  // state of its own that starts as hidden, and doesn't simply reverse what it finds.
  t->Toggle();
  EXPECT_TRUE(a->activeSelf()) << "the first toggle shows what started hidden";
  t->Toggle();
  EXPECT_FALSE(a->activeSelf());

  // Starts off, so the first change raises the "on" event and the second the "off" event, one
  // event for each call.
  auto* sw = holder->addComponent<Switch>();
  std::vector<std::string> raised;
  sw->SwitchOn.addListener([&] { raised.push_back("on"); });
  sw->SwitchOff.addListener([&] { raised.push_back("off"); });
  sw->SwitchState();
  sw->SwitchState();
  EXPECT_EQ(raised, (std::vector<std::string>{"on", "off"}));
}

TEST(MenuWidgets, HoldToHideAndItsMissingTarget) {
  World w(ridetest::gameWorldOptions());
  GameObject* target = w.createObject("Target");
  auto* hold = w.createObject("Hold")->addComponent<botaocontrole>();
  hold->objectToToggle = target;
  // Left without a target, so that its start has something to complain about.
  auto* broken = w.createObject("Broken")->addComponent<botaocontrole>();
  (void)broken;
  w.frame(1.0f / 60);
  // A second frame, because an error raised in every frame would now be counted twice.
  w.frame(1.0f / 60);
  int errors = 0;
  for (auto& e : w.log().errors()) errors += e.find("objectToToggle") != std::string::npos;
  EXPECT_EQ(errors, 1) << "logged once, at start";
  // The target is hidden while the button is held and comes back on release. An empty event will
  // do, as the position plays no part in this check.
  hold->onPointerDown({});
  EXPECT_FALSE(target->activeSelf());
  hold->onPointerUp({});
  EXPECT_TRUE(target->activeSelf());
}

TEST(MenuWidgets, OneButtonSoundAtATime) {
  World w(ridetest::gameWorldOptions());
  auto* press = w.createObject("Press")->addComponent<AudioSource>();
  auto* release = w.createObject("Release")->addComponent<AudioSource>();
  // Neither source may start by itself, or the checks below could not tell which call set it
  // playing.
  press->playOnAwake = release->playOnAwake = false;
  // Both sources share one clip, so stopping the other sound has to be done on its source and
  // can't be judged by which clip is heard.
  press->clip = release->clip = w.assets().get<AudioClip>("UiClick");
  auto* s = w.createObject("Sounds")->addComponent<botaosom>();
  s->buttonPressSound = press;
  s->buttonReleaseSound = release;
  w.frame(1.0f / 60);
  // The release sound is started first, so the press finds a sound running that it has to stop
  // before its own is heard.
  s->PlayButtonReleaseSound();
  EXPECT_TRUE(release->isPlaying());
  s->PlayButtonPressSound();
  EXPECT_FALSE(release->isPlaying()) << "the press cuts the release";
  EXPECT_TRUE(press->isPlaying());
}
