// The ride on screen: runs the real game in a window (Xvfb in CI, through
// with-display.sh) with scripted input and checks its last frame. Each test
// skips when the game cannot open a window. The frames are kept under the
// build folder (screens/) to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include "engine/input/Screen.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/Widget.h"
#include "net/NetworkManager.h"
#include "tests/game/WindowShot.h"
#include "tests/integration/GameRun.h"

namespace fs = std::filesystem;
using namespace moto;
using test::GameRun;
using test::Rgb;
using Image = test::Picture;

namespace {

// The bike's red paint, lit or shaded, and nothing else in the test track's view.
bool bikeRed(const Rgb& c) { return c.r > 0.35f && c.r > 2.5f * std::max(c.g, c.b); }

// The first row from the top, in column x, that is no longer sky.
int horizonRow(const Image& img, int x) {
  for (int y = img.h / 6; y < img.h; ++y) {
    Rgb c = img.at(x, y);
    if (!(c.b > 0.55f && c.b > c.r + 0.08f)) return y;
  }
  return img.h;
}

// Where the HUD puts its widgets on a screen of this size: the same scene laid
// out headless through the interface system.
std::map<std::string, ScreenRect> hudLayout(int w, int h) {
  auto made = test::makeGameWorld();
  World& world = *made;
  world.get<Screen>().width = w;
  world.get<Screen>().height = h;
  // Offline, as the game runs it: the bike spawns a few frames in and hides
  // the steering buttons of joystick mode.
  world.get<Preferences>().setInt("Mode", 2);
  world.get<net::NetworkManager>().settings().listenPortOverride = 0;
  world.loadSceneNow("TestTrack");
  for (int i = 0; i < 5; ++i) world.frame(1.0f / 60);
  std::map<std::string, ScreenRect> out;
  for (auto& p : world.get<UiSystem>().layout())
    if (p.widget) out[p.widget->gameObject().name()] = p.rect;
  return out;
}

struct RideScreen : test::GameScreenTest {
  RideScreen() : GameScreenTest("moto-screen-") {}
  // Plays `script` in the test track until game time `seconds`.
  GameRun ride(const std::string& name, const std::string& script, double seconds, const std::string& extra = "") {
    return play(name, script, seconds, "--scene TestTrack --frames 3000 " + extra);
  }
};

const Rgb kNormalButton{0.10f, 0.11f, 0.14f};
constexpr float kNormalAlpha = 0.62f;

// A button's rounded, semi-transparent background drawn exactly over its
// rectangle: just inside each edge the picture differs from just outside; the
// very corners are left showing what is behind (rounded); and, for a button in
// its normal state, the inside is the normal colour blended over what is
// outside next to it. Counts sides and corners that look right (of 4 each).
struct ButtonLook {
  int edges = 0, corners = 0, blended = 0;
};
ButtonLook lookAt(const Image& img, const ScreenRect& r) {
  ButtonLook out;
  const float in = 6, outside = 6;
  const Vector2 c = r.center();
  struct Side {
    Vector2 inside, outside;
  } sides[] = {
      {{r.x + in, c.y + r.height * 0.3f}, {r.x - outside, c.y + r.height * 0.3f}},
      {{r.x + r.width - in, c.y + r.height * 0.3f}, {r.x + r.width + outside, c.y + r.height * 0.3f}},
      {{c.x + r.width * 0.3f, r.y + in}, {c.x + r.width * 0.3f, r.y - outside}},
      {{c.x + r.width * 0.3f, r.y + r.height - in}, {c.x + r.width * 0.3f, r.y + r.height + outside}},
  };
  for (auto& s : sides) {
    Rgb i = img.at(s.inside.x, s.inside.y), o = img.at(s.outside.x, s.outside.y);
    if (i.distance(o) > 0.04f) ++out.edges;
    Rgb want{kNormalButton.r * kNormalAlpha + o.r * (1 - kNormalAlpha), kNormalButton.g * kNormalAlpha + o.g * (1 - kNormalAlpha),
             kNormalButton.b * kNormalAlpha + o.b * (1 - kNormalAlpha)};
    if (i.distance(want) < 0.06f) ++out.blended;
  }
  struct Corner {
    float x, y, dx, dy;
  } corners[] = {{r.x, r.y, 1, 1}, {r.x + r.width, r.y, -1, 1}, {r.x, r.y + r.height, 1, -1},
                 {r.x + r.width, r.y + r.height, -1, -1}};
  for (auto& k : corners) {
    Rgb corner = img.at(k.x + 2 * k.dx, k.y + 2 * k.dy);
    Rgb behind = img.at(k.x - 4 * k.dx, k.y - 4 * k.dy);
    Rgb fill = img.at(k.x + 14 * k.dx, k.y + 14 * k.dy);
    if (corner.distance(behind) < corner.distance(fill)) ++out.corners;
  }
  return out;
}

}  // namespace

TEST_F(RideScreen, TheRideShowsTheBikeInTheMiddleAndTheButtonsOnTheirRectangles) {
  // Long enough that the start line has passed under the buttons: the bike
  // spawns a few frames in, and the first frames of a window are slow.
  GameRun run = ride("ride", "0 down Forward\n", 3.0, "--dt 0.05");
  REQUIRE_SCREEN(run);
  const Image& img = run.shot;
  ASSERT_EQ(img.w, 1280);
  ASSERT_EQ(img.h, 720);
  EXPECT_GT(img.distinctColours(), 150u) << "a blank or flat picture";

  // The bike: its red tank and tail near the middle, nowhere else.
  int redMiddle = 0, redElsewhere = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      if (!bikeRed(img.at(x, y))) continue;
      bool middle = std::abs(x - img.w / 2) < img.w / 8 && std::abs(y - img.h / 2) < img.h / 5;
      ++(middle ? redMiddle : redElsewhere);
    }
  EXPECT_GT(redMiddle, 300) << "the bike is not in the middle of the picture";
  EXPECT_LT(redElsewhere, redMiddle / 10);

  auto layout = hudLayout(img.w, img.h);
  for (const char* name : {"Forward", "Backward", "Wheelie1"}) {
    ASSERT_TRUE(layout.count(name)) << name;
    const ScreenRect& r = layout[name];
    EXPECT_GT(r.x, img.w / 2) << name << " sits at the bottom right";
    EXPECT_GT(r.y, img.h / 3) << name;
    ButtonLook look = lookAt(img, r);
    EXPECT_EQ(look.edges, 4) << name << " is not drawn on its rectangle";
    EXPECT_GE(look.corners, 3) << name << " has square corners";
    if (std::string(name) != "Forward") {
      EXPECT_GE(look.blended, 3) << name << " is not the normal colour blended over the scene";
    }
  }
  // The held throttle button shows pressed: lighter than the brake beside it.
  const Vector2 gas = layout["Forward"].center(), brake = layout["Backward"].center();
  EXPECT_GT(img.at(gas.x - layout["Forward"].width * 0.35f, gas.y).lum(),
            img.at(brake.x - layout["Backward"].width * 0.35f, brake.y).lum() + 0.05f);
  // Joystick mode: no steering buttons.
  EXPECT_FALSE(layout.count("Left"));
}

TEST_F(RideScreen, PressingForwardMovesTheBike) {
  GameRun idle = ride("idle", "", 2.0, "--dt 0.05");
  REQUIRE_SCREEN(idle);
  GameRun gas = ride("forward", "0 down Forward\n", 2.0, "--dt 0.05");
  REQUIRE_SCREEN(gas);
  const auto& a = idle.report["bike"]["position"];
  const auto& b = gas.report["bike"]["position"];
  ASSERT_TRUE(a.is_array() && b.is_array()) << idle.report.dump() << gas.report.dump();
  EXPECT_NEAR(a[2].get<double>(), 0, 0.3) << "standing still without input";
  EXPECT_GT(b[2].get<double>() - a[2].get<double>(), 5) << "two seconds of throttle";
  EXPECT_GT(gas.report["bike"]["speed"].get<double>(), 5);
}

TEST_F(RideScreen, AnotherWindowSizeKeepsTheButtonsOnScreen) {
  GameRun run = ride("ride-800x600", "0 down Forward\n", 1.0, "--size 800x600 --dt 0.05");
  REQUIRE_SCREEN(run);
  const Image& img = run.shot;
  ASSERT_EQ(img.w, 800);
  ASSERT_EQ(img.h, 600);
  auto layout = hudLayout(img.w, img.h);
  for (const char* name : {"Forward", "Backward", "Wheelie1", "CameraSwitch", "HelpButton", "Exit", "Speedometer"}) {
    if (!layout.count(name)) continue;  // the exit shows only when stopped
    const ScreenRect& r = layout[name];
    EXPECT_GE(r.x, 0) << name;
    EXPECT_GE(r.y, 0) << name;
    EXPECT_LE(r.x + r.width, img.w) << name;
    EXPECT_LE(r.y + r.height, img.h) << name;
  }
  for (const char* name : {"Forward", "Backward", "Wheelie1"}) {
    ButtonLook look = lookAt(img, layout[name]);
    EXPECT_EQ(look.edges, 4) << name << " is not drawn on its rectangle";
    EXPECT_GE(look.corners, 3) << name;
  }
}

TEST_F(RideScreen, OnAWheelieTheChaseViewShowsTheBikeAndTheHelmetViewLooksUp) {
  const std::string wheelie = "0 down Forward\n1 stick 0.2 0\n1.5 stick 0 0\n2.5 stick 0 -1\n";
  // A fixed frame time: on a busy machine real-time frames would land the shot at another moment.
  GameRun chase = ride("wheelie-chase", wheelie, 5.5, "--dt 0.05");
  REQUIRE_SCREEN(chase);
  // The switch is the spawned bike's: clicked once the bike is surely there.
  GameRun helmet = ride("wheelie-helmet", "1 click HUD/CameraSwitch\n" + wheelie, 5.5, "--dt 0.05");
  REQUIRE_SCREEN(helmet);
  EXPECT_TRUE(chase.report["bike"]["isOnWheelie"].get<bool>()) << chase.report.dump();
  EXPECT_TRUE(helmet.report["bike"]["isOnWheelie"].get<bool>()) << helmet.report.dump();

  for (const Image* img : {&chase.shot, &helmet.shot}) EXPECT_GT(img->distinctColours(), 150u);
  int redMiddle[2] = {0, 0};
  const Image* shots[2] = {&chase.shot, &helmet.shot};
  for (int i = 0; i < 2; ++i)
    for (int y = shots[i]->h / 3; y < shots[i]->h * 3 / 4; ++y)
      for (int x = shots[i]->w * 3 / 8; x < shots[i]->w * 5 / 8; ++x) redMiddle[i] += bikeRed(shots[i]->at(x, y));
  EXPECT_GT(redMiddle[0], 300) << "the chase view shows the bike";
  EXPECT_LT(redMiddle[1], 30) << "the helmet view is from the rider's head, no bike ahead";

  // The chase camera looks down at the bike: the horizon is in the upper half.
  // On a wheelie the helmet camera looks up: the horizon drops below the middle.
  const int column = chase.shot.w * 3 / 4;
  EXPECT_LT(horizonRow(chase.shot, column), chase.shot.h / 2);
  EXPECT_GT(horizonRow(helmet.shot, column), helmet.shot.h / 2);
}

TEST_F(RideScreen, AWindowBiggerThanTheDisplayIsCappedAndAShotThatCantBeWrittenFailsTheRun) {
  GameRun big = ride("capped", "", 0.2, "--size 8192x8192");
  REQUIRE_SCREEN(big);
  EXPECT_GT(big.shot.w, 0);
  EXPECT_LE(big.shot.w, 4096) << "the display is far smaller than 8192x8192";
  EXPECT_LE(big.shot.h, 4096);

  // The later --screenshot wins: a device that takes no bytes.
  GameRun full = ride("full", "", 0.2, "--screenshot /dev/full");
  EXPECT_EQ(full.code, 1) << full.err;
  EXPECT_NE(full.err.find("Can't save the screenshot '/dev/full'"), std::string::npos) << full.err;
}

// Two copies of the game on one machine, each in its own window: one hosts,
// the other joins it by address and sees the host's bike ahead with its name
// plate over it.
TEST_F(RideScreen, TwoWindowsOneMachineEachSeesTheOtherPlayer) {
  const fs::path hostLog = dir / "host.txt";
  const std::string hostCmd = "SDL_AUDIODRIVER=dummy " + std::string(MOTOGAME_BIN) + " --profile " +
                              (dir / "host").string() + " --scene TestTrack --size 640x360 --frames 1500" +
                              " --pref playername=Ana >" + hostLog.string() + " 2>&1 & echo $! >" +
                              (dir / "host.pid").string();
  ASSERT_EQ(std::system(hostCmd.c_str()), 0);
  // The host says where it listens (27015, or a free port when that is taken).
  std::string port;
  for (int i = 0; i < 200 && port.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream ss;
    ss << std::ifstream(hostLog).rdbuf();
    const std::string text = ss.str();
    if (text.find("can't open a window") != std::string::npos) GTEST_SKIP() << "no window for the host";
    const std::string said = "Hosting on 127.0.0.1:";
    auto at = text.find(said);
    if (at != std::string::npos) {
      at += said.size();
      port = text.substr(at, text.find('\n', at) - at);
    }
  }
  ASSERT_FALSE(port.empty()) << "the host never said where it listens";
  GameRun joined = ride("two-windows", "", 6.0, "--size 640x360 --pref playername=Bia --join 127.0.0.1:" + port);
  // The host's window ends with the test.
  int pid = 0;
  std::ifstream(dir / "host.pid") >> pid;
  if (pid > 0) ::kill(pid, SIGTERM);
  REQUIRE_SCREEN(joined);
  const auto& net = joined.report["net"];
  EXPECT_TRUE(net["isClient"].get<bool>()) << joined.report.dump();
  ASSERT_EQ(net["bikes"].size(), 2u) << net.dump();
  // The plate is amber 3D text, drawn over the other bike only.
  int amber = 0;
  const Image& img = joined.shot;
  for (int y = 0; y < img.h * 2 / 3; ++y)
    for (int x = 0; x < img.w; ++x) {
      Rgb c = img.at(x, y);
      amber += c.r > 0.7f && c.g > 0.5f && c.g < 0.9f && c.b < 0.35f;
    }
  EXPECT_GT(amber, 20) << "the host's name plate is in view";
  int red = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) red += bikeRed(img.at(x, y));
  EXPECT_GT(red, 100) << "bikes in view";
}

namespace moto {
namespace {

bool suitBlue(const Rgb& c) { return c.b > 0.3f && c.b > 1.6f * c.r && c.b > 1.2f * c.g; }

int suitPixels(const Image& img) {
  int n = 0;
  for (int y = img.h / 4; y < img.h * 7 / 8; ++y)
    for (int x = img.w / 4; x < img.w * 3 / 4; ++x) n += suitBlue(img.at(x, y));
  return n;
}

std::vector<double> at(const nlohmann::json& j, const char* key) { return j["rider"][key].get<std::vector<double>>(); }

// The rider as a player sees it in the chase view, on a fixed frame time so
// that the scripted moments are the same on every machine (the crash's rules
// and the ragdoll's physics are covered headless in tests/game; below, how
// the crash looks).
TEST_F(RideScreen, TheRiderSitsOnTheBikeAndPullsAStuntOnAWheelie) {
  const std::string fixed = "--dt 0.05";
  GameRun sit = ride("rider-standing", "", 0.5, fixed);
  REQUIRE_SCREEN(sit);
  EXPECT_GT(suitPixels(sit.shot), 400) << "the rider in the blue suit is on the bike";
  EXPECT_LT(at(sit.report, "leftFoot")[1], 0.2) << "standing still, the left foot is down";

  GameRun stunt = ride("rider-wheelie-feet", "0 down Forward\n0.5 keydown 4\n0.6 keyup 4\n2.5 stick 0 -1\n", 4.5, fixed);
  REQUIRE_SCREEN(stunt);
  EXPECT_TRUE(stunt.report["bike"]["isOnWheelie"].get<bool>());
  EXPECT_EQ(stunt.report["rider"]["maneuver"], 3);
  EXPECT_GT(suitPixels(stunt.shot), 300);
  auto hips = at(stunt.report, "hips"), foot = at(stunt.report, "leftFoot");
  EXPECT_LT(foot[2], hips[2] - 0.2) << "the feet stretch out behind";
}

// The other bikes of the carousel carry the rider too: at a standstill with
// the left foot down, and leaning into a left turn with the bike.
TEST_F(RideScreen, EveryBikeCarriesTheRiderStandingStillAndInATurn) {
  const std::string fixed = "--dt 0.05";
  for (int id = 1; id < 4; ++id) {
    SCOPED_TRACE("Bike" + std::to_string(id));
    const std::string bike = " --pref IdBike=" + std::to_string(id), name = "rider-bike" + std::to_string(id);
    GameRun sit = ride(name + "-standing", "", 0.5, fixed + bike);
    REQUIRE_SCREEN(sit);
    EXPECT_GT(suitPixels(sit.shot), 400) << "the rider in the blue suit is on the bike";
    EXPECT_LT(at(sit.report, "leftFoot")[1], 0.2) << "standing still, the left foot is down";
    EXPECT_GT(at(sit.report, "rightFoot")[1], 0.45) << "the right one on its peg";

    GameRun turn = ride(name + "-lean", "0 down Forward\n4 stick -0.7 0\n", 5.5, fixed + bike);
    REQUIRE_SCREEN(turn);
    const auto& b = turn.report["bike"];
    const auto euler = b["euler"].get<std::vector<double>>();
    const auto pos = b["position"].get<std::vector<double>>();
    EXPECT_GT(euler[2], 10) << "the bike leans left: " << b.dump();
    EXPECT_FALSE(turn.report["rider"]["dislodged"].get<bool>());
    const double yaw = euler[1] * 3.14159265 / 180;
    auto head = at(turn.report, "head");
    const double right = (head[0] - pos[0]) * std::cos(yaw) - (head[2] - pos[2]) * std::sin(yaw);
    EXPECT_LT(right, -0.1) << "the head leans into the turn";
    EXPECT_GT(suitPixels(turn.shot), 300) << "the rider is in the chase view";
  }
}

// Suit pixels in the lower middle of the picture, below the horizon of a
// camera near the ground (the sky is blue too).
int suitPixelsLow(const Image& img) {
  int n = 0;
  for (int y = img.h * 11 / 20; y < img.h * 7 / 8; ++y)
    for (int x = img.w / 4; x < img.w * 3 / 4; ++x) n += suitBlue(img.at(x, y));
  return n;
}

// Full throttle, a nudge left before the ramp that puts the bike in the left
// lane, straightened again, then hard left at about 110 km/h into the side of
// the wall. The shot is taken 3 s after the crash.
TEST_F(RideScreen, IntoTheWallTheRiderIsThrownAndTheRagdollLiesOnTheGroundInView) {
  const std::string wall =
      "0 down Forward\n3 stick -0.3 0\n3.3 stick 0 0\n7.7 stick 0.3 0\n8 stick 0 0\n12.05 stick -1 0\n";
  GameRun run = ride("rider-ragdoll", wall, 16.5, "--dt 0.05");
  REQUIRE_SCREEN(run);
  const auto& rider = run.report["rider"];
  EXPECT_TRUE(rider["dislodged"].get<bool>()) << rider.dump();
  ASSERT_TRUE(rider["ragdoll"].get<bool>()) << rider.dump();
  // Lying down: hips, head and feet all within a hand's breadth of the road,
  // and near the wall, not flung across the track.
  for (const char* part : {"hips", "head", "leftFoot", "rightFoot"}) {
    auto p = at(run.report, part);
    EXPECT_LT(p[1], 0.45) << part << " is on the ground";
    EXPECT_GT(p[1], -0.05) << part << " is not under the road";
  }
  auto hips = at(run.report, "hips");
  EXPECT_LT(std::hypot(hips[0] + 12, hips[2] - 260), 25) << "the ragdoll lies by the wall";
  // The camera follows the hips: the rider in the blue suit is in the middle of the view.
  EXPECT_GT(suitPixelsLow(run.shot), 400) << "the ragdoll is in view";
}

// A left turn at about 70 km/h: the bike leans into it and the rider with it.
TEST_F(RideScreen, InATurnTheBikeAndTheRiderLeanIntoIt) {
  GameRun run = ride("rider-lean", "0 down Forward\n4 stick -0.7 0\n", 5.5, "--dt 0.05");
  REQUIRE_SCREEN(run);
  const auto& bike = run.report["bike"];
  const auto euler = bike["euler"].get<std::vector<double>>();
  const auto pos = bike["position"].get<std::vector<double>>();
  EXPECT_GT(euler[2], 15) << "the bike leans left: " << bike.dump();
  EXPECT_LT(euler[1], -10) << "and turns left";
  // The rider's head is on the inside of the bike, to its left.
  const double yaw = euler[1] * 3.14159265 / 180;
  auto head = at(run.report, "head");
  const double right = (head[0] - pos[0]) * std::cos(yaw) - (head[2] - pos[2]) * std::sin(yaw);
  EXPECT_LT(right, -0.1) << "the head leans into the turn";
  EXPECT_GT(suitPixels(run.shot), 300) << "the rider is in the chase view";
  int red = 0;
  for (int y = run.shot.h / 3; y < run.shot.h * 3 / 4; ++y)
    for (int x = run.shot.w * 3 / 8; x < run.shot.w * 5 / 8; ++x) red += bikeRed(run.shot.at(x, y));
  EXPECT_GT(red, 300) << "and the bike";
}

}  // namespace
}  // namespace moto

TEST_F(RideScreen, TheDebugOverlayComesWithItsFlagOrF3AndF3HidesIt) {
  // Top left, right of the chat panel: the overlay's dark panel, or the sky.
  auto overlaid = [](const Image& img) { return img.mean(450, 100, 550, 180).lum() < 0.2f; };
  const std::string f3 = "0.2 keydown F3\n0.3 keyup F3\n";
  GameRun plain = ride("overlay-none", "", 1.0, "--dt 0.05");
  REQUIRE_SCREEN(plain);
  EXPECT_FALSE(overlaid(plain.shot)) << "the sky shows there without the overlay";
  GameRun pressed = ride("overlay-f3", f3, 1.0, "--dt 0.05");
  REQUIRE_SCREEN(pressed);
  EXPECT_TRUE(overlaid(pressed.shot)) << "F3 shows it";
  GameRun flagAndF3 = ride("overlay-flag-f3", f3, 1.0, "--dt 0.05 --debug-overlay");
  REQUIRE_SCREEN(flagAndF3);
  EXPECT_FALSE(overlaid(flagAndF3.shot)) << "F3 hides what --debug-overlay showed";
}
