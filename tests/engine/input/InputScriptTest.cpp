/*
 * Checks the text scripts that feed input to a world: parsing, loading from disk, checking button
 * names against a scene, and playback. Parsing gives timed events or one error that begins with
 * the file name and line number, and an error leaves the event list empty. A player built on a
 * world then applies the events while the world's frames advance, and the tests read the outcome
 * from the input state, from components and from the log. A playback error, such as a missing
 * button, is logged and the run goes on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/scene/Pointer.h"
#include "engine/scene/World.h"

using namespace moto;

TEST(InputScript, ParsesEveryActionAndSkipsCommentsAndBlanks) {
  auto r = parseInputScript(
      "# a ride\n"
      "\n"
      "0 keydown Up\n"
      "0.5 keyup Up   # let go\n"
      "1 down Forward\n"
      "1.5 up Forward\n"
      "2 stick -0.5 1\n"
      "2.5 click Canvas CAMERA/Button\n"
      "3 type Menu/Name Ana Maria\n"
      "3.5 focus off\n"
      "4 keydown F12\n"
      "4 keydown 7\n"
      "5 quit\n",
      "ride.txt");
  ASSERT_TRUE(r.ok()) << r.error;
  // Thirteen lines, less the comment and the blank one.
  ASSERT_EQ(r.events.size(), 11u);
  EXPECT_EQ(r.events[0].key, Key::Up);
  EXPECT_EQ(r.events[2].target, "Forward");
  EXPECT_EQ(r.events[4].stick, Vector2(-0.5f, 1.0f));
  // A click target runs to the end of the line and may hold spaces, whereas type ends its target
  // at the first space and takes the rest as text.
  EXPECT_EQ(r.events[5].target, "Canvas CAMERA/Button");
  EXPECT_EQ(r.events[6].target, "Menu/Name");
  EXPECT_EQ(r.events[6].text, "Ana Maria");
  EXPECT_FALSE(r.events[7].on);
  EXPECT_EQ(r.events[9].key, Key::Alpha7);
  EXPECT_EQ(r.events[10].action, ScriptEvent::Action::Quit);
}

TEST(InputScript, MalformedLinesNameTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 keydown Up\nsoon quit\n", "s.txt:2: expected a time"},
      {"1 jump\n", "s.txt:1: unknown action 'jump'"},
      {"1 keydown Banana\n", "s.txt:1: unknown key 'Banana'"},
      {"\n\n1 stick 2 0\n", "s.txt:3: stick deflection must lie in -1..1"},
      {"1 stick 0.5\n", "s.txt:1: stick needs two numbers"},
      {"1 focus maybe\n", "s.txt:1: focus takes on or off"},
      {"-1 quit\n", "s.txt:1: expected a time"},
      {"1 down\n", "s.txt:1: down needs a button name"},
      {"1 quit now\n", "s.txt:1: quit takes nothing"},
      {"1\n", "s.txt:1: missing action"},
      {"1 touch 2 300\n", "s.txt:1: touch needs a finger id and a position"},
      {"1 touch -1 300 200\n", "s.txt:1: touch needs a finger id"},
      {"1 release\n", "s.txt:1: release needs a finger id"},
      {"1 release 1.5\n", "s.txt:1: release needs a finger id"},
      {"1 release 1 2\n", "s.txt:1: unexpected '2' after the release"},
  };
  for (auto& c : cases) {
    auto r = parseInputScript(c.text, "s.txt");
    EXPECT_FALSE(r.ok()) << c.text;
    // rfind from position 0 matches at the start or not at all, so this is a prefix test and the
    // message may say more than the case lists.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << "got: " << r.error;
    // Also holds for the first case, where a good line comes before the bad one: its event is
    // dropped too.
    EXPECT_TRUE(r.events.empty());
  }
}

namespace {
struct Button : Component, PointerHandler {
  int downs = 0, ups = 0, clicks = 0;
  void onPointerDown(const PointerEvent&) override { ++downs; }
  void onPointerUp(const PointerEvent&) override { ++ups; }
  void onPointerClick(const PointerEvent&) override { ++clicks; }
};
struct Field : Component, TextInputTarget {
  std::string text;
  void setInputText(const std::string& t) override { text = t; }
};
struct Focus : Component {
  std::vector<bool> seen;
  void onApplicationFocus(bool f) override { seen.push_back(f); }
};
}  // namespace

TEST(InputScript, PlaysIntoTheWorldAtItsGameTimes) {
  WorldOptions o;
  // Keeps the expected error off the console; log().errors() still collects it.
  o.consoleLog = false;
  World w(o);
  auto* canvas = w.createObject("Canvas");
  auto* fwd = w.createObject("Forward", canvas)->addComponent<Button>();
  auto* field = w.createObject("Name", canvas)->addComponent<Field>();
  auto* focus = w.createObject("F")->addComponent<Focus>();
  auto parsed = parseInputScript(
      "0.1 keydown Up\n0.2 keyup Up\n0.1 down Forward\n0.3 up Forward\n0.3 click Canvas/Forward\n"
      "0.4 type Canvas/Name Ana\n0.4 stick 0.25 -1\n0.5 focus off\n0.5 down Ghost\n1 quit\n",
      "t");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // Nothing in the loop calls the player: it acts from within w.frame, so it must stay alive until
  // the loop ends.
  ScriptPlayer player(w, parsed.events);
  Input& in = w.get<Input>();
  bool sawHeld = false, sawDown = false, sawUp = false;
  int frames = 0;
  // The frame limit keeps a script whose quit is not honoured from hanging the test.
  while (!w.quitRequested() && frames < 200) {
    w.frame(0.05f);
    ++frames;
    // Key down and key up are passing states, so they are gathered after every frame; reading them
    // once at the end would miss them.
    sawDown |= in.getKeyDown(Key::Up);
    sawHeld |= in.getKey(Key::Up);
    sawUp |= in.getKeyUp(Key::Up);
  }
  EXPECT_TRUE(sawDown && sawHeld && sawUp);
  EXPECT_FALSE(in.getKey(Key::Up));
  EXPECT_EQ(frames, 20);  // quit at 1.0 s of game time
  // One press comes from the down line and one from the click line, which sends its own down and
  // up besides the click.
  EXPECT_EQ(fwd->downs, 2);
  EXPECT_EQ(fwd->ups, 2);
  EXPECT_EQ(fwd->clicks, 1);
  EXPECT_EQ(field->text, "Ana");
  ASSERT_TRUE(in.stickOverride().has_value());
  EXPECT_EQ(*in.stickOverride(), Vector2(0.25f, -1.0f));
  // Comparing the whole list also shows that no focus call came before the scripted one.
  EXPECT_EQ(focus->seen, std::vector<bool>{false});
  ASSERT_EQ(w.log().errors().size(), 1u);
  EXPECT_NE(w.log().errors()[0].find("Ghost"), std::string::npos);
  EXPECT_TRUE(player.finished());
}

TEST(InputScript, OnlyABoundedRegularFileIsReadAndItsBadBytesAreShownEscaped) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("moto-script-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bin.txt", std::ios::binary) << std::string("0 \x01\xff\x1b[2J go\n", 12);
  {
    // The enclosing block closes this stream, so the file has its full size on disk before it is
    // loaded.
    std::ofstream big(dir / "big.txt", std::ios::binary);
    const std::string line = "0 keydown Up\n";
    // The condition is <=, so the last line starts at or below the limit and its 13 bytes carry
    // the file past it.
    for (size_t n = 0; n <= kMaxScriptBytes; n += line.size()) big << line;
  }
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {"/dev/zero", "not a regular file"},     // would read forever
      {dir.string(), "it is a directory"},     // was a silent empty script
      {(dir / "none.txt").string(), "no such file"},
      {(dir / "big.txt").string(), "larger than 16 MiB"},
      {(dir / std::string(300, 'n')).string(), "longer than 255 bytes"},
      {(dir / "bin.txt").string(), "unknown action '\\x01\\xff\\x1b[2J'"},
  };
  for (auto& c : cases) {
    ScriptParse r = loadInputScript(c.path);
    EXPECT_FALSE(r.ok()) << c.path;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    // A byte of 0x80 or more fails in either case: where char is signed it is negative and below
    // 0x20, otherwise it is above 0x7f.
    for (char ch : r.error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "raw byte in: " << r.error;
  }
  fs::remove_all(dir);
}

TEST(InputScript, ADownOrUpOfAButtonTheSceneLacksIsFoundBeforeTheRun) {
  WorldOptions o;
  o.consoleLog = false;
  World w(o);
  auto* hud = w.createObject("HUD");
  w.createObject("Forward", hud)->addComponent<Button>();
  w.createObject("Respawn", hud)->addComponent<Button>();
  w.find("HUD/Respawn")->setActive(false);  // shown later in the ride: still a button of the scene
  w.createObject("Label", hud);             // no pointer handler: not a button
  struct Case {
    const char* script;
    const char* error;  // empty: fine
  } cases[] = {
      {"0 down Forward\n1 up Forward\n2 down Respawn\n3 down HUD/Forward\n", ""},
      {"0 down Forward\n\n2 up Forwrd\n", "s.txt:3: no scene has an on-screen button named 'Forwrd'"},
      {"0 down Label\n", "s.txt:1: no scene has an on-screen button named 'Label'"},
      {"0 up HUD/Nope\n", "s.txt:1:"},
      {"5 down Ghost\n1 down Phantom\n", "s.txt:1:"},  // the first line, whatever the times
      {"0 click Nowhere\n", ""},                       // widgets may come with a later menu
      {"9 down Pause\n8 up Menu/Pause\n", ""},          // a button of a scene the ride reaches later
  };
  for (auto& c : cases) {
    ScriptParse p = parseInputScript(c.script, "s.txt");
    ASSERT_TRUE(p.ok()) << p.error;
    // The last argument names buttons found outside this world's scene. The entry 'Pause' also
    // covers the path 'Menu/Pause'.
    std::string error = checkScriptButtons(w, p.events, "s.txt", {"Pause"});
    // An empty expectation needs its own exact comparison: as a prefix it would match any error
    // text and the check would always pass.
    if (*c.error == 0) EXPECT_EQ(error, "") << c.script;
    else EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " -> " << error;
  }
}

TEST(InputScript, TouchesGoDownMoveAndLiftAsFingers) {
  WorldOptions o;
  o.consoleLog = false;
  World w(o);
  auto parsed = parseInputScript(
      "0.1 touch 3 100 200\n0.2 touch 3 130 180\n0.2 touch 4 600 300\n0.3 release 3\n0.4 release 3\n", "t");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ScriptPlayer player(w, parsed.events);
  Input& in = w.get<Input>();
  // Frames of 0.1 s match the spacing of the script, so each frame plays the lines of one time
  // stamp.
  w.frame(0.1f);
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
  EXPECT_EQ(in.touch(0).position, Vector2(100, 200));
  w.frame(0.1f);
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::Moved);
  // From (100, 200) to (130, 180). Touch positions grow downwards, so the -20 here becomes +20 on
  // the Mouse Y axis below.
  EXPECT_EQ(in.touch(0).deltaPosition, Vector2(30, -20));
  // A finger's drag is pointer movement, y up.
  EXPECT_FLOAT_EQ(in.getAxisRaw("Mouse X"), 30);
  EXPECT_FLOAT_EQ(in.getAxisRaw("Mouse Y"), 20);
  w.frame(0.1f);
  // A lifted finger stays listed for one more frame, at its last position, and is dropped on the
  // next.
  EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(in.touch(0).position, Vector2(130, 180));
  EXPECT_EQ(in.touch(1).phase, TouchPhase::Stationary);
  w.frame(0.1f);  // finger 3 is gone, so releasing it again is an error
  EXPECT_EQ(in.touchCount(), 1);
  ASSERT_EQ(w.log().errors().size(), 1u);
  EXPECT_NE(w.log().errors()[0].find("finger 3 is not down"), std::string::npos);
}
