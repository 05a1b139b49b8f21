// The window backend's pieces that need no display: key and gamepad mapping,
// web addresses and reachability.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/platform/Window.h"
#include "engine/platform/WindowInput.h"
#include "engine/platform/WindowServices.h"
#include "engine/scene/World.h"

using namespace moto;
namespace fs = std::filesystem;

TEST(WindowInput, SdlKeysMapToOurs) {
  // The mapping isn't one to one: Return and keypad Enter share a key, and the Back key
  // (`SDLK_AC_BACK`) arrives as Escape. F13 and Caps Lock have no counterpart and must give
  // `Key::None`.
  const std::pair<int32_t, Key> cases[] = {
      {SDLK_UP, Key::Up},         {SDLK_LEFT, Key::Left},     {SDLK_w, Key::W},          {SDLK_a, Key::A},
      {SDLK_s, Key::S},           {SDLK_d, Key::D},           {SDLK_z, Key::Z},          {SDLK_0, Key::Alpha0},
      {SDLK_9, Key::Alpha9},      {SDLK_RETURN, Key::Return}, {SDLK_KP_ENTER, Key::Return}, {SDLK_ESCAPE, Key::Escape},
      {SDLK_SPACE, Key::Space},   {SDLK_LSHIFT, Key::LeftShift}, {SDLK_RSHIFT, Key::RightShift}, {SDLK_F1, Key::F1},
      {SDLK_F12, Key::F12},       {SDLK_AC_BACK, Key::Escape}, {SDLK_F13, Key::None},    {SDLK_CAPSLOCK, Key::None},
  };
  for (auto [sdl, ours] : cases) EXPECT_EQ(keyFromSdlKeycode(sdl), ours) << SDL_GetKeyName(sdl);
  EXPECT_EQ(gamepadButtonFromSdl(SDL_CONTROLLER_BUTTON_A), GamepadButton::South);
  EXPECT_EQ(gamepadButtonFromSdl(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), GamepadButton::DpadRight);
  EXPECT_FALSE(gamepadButtonFromSdl(SDL_CONTROLLER_BUTTON_MISC1));
  EXPECT_EQ(gamepadAxisFromSdl(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), GamepadAxis::RightTrigger);
  // A signed 16-bit axis reaches one step further down than up. Dividing by 32767 alone would give
  // about -1.00003 at the bottom, and by 32768 about 0.99997 at the top, so both ends are checked
  // for exactly one.
  EXPECT_FLOAT_EQ(gamepadAxisValue(-32768), -1);
  EXPECT_FLOAT_EQ(gamepadAxisValue(32767), 1);
  EXPECT_FLOAT_EQ(gamepadAxisValue(0), 0);
}

TEST(WindowServices, OnlyPlainWebAddressesAreOpenable) {
  for (const char* ok : {"https://example.com", "http://example.com/path?q=1&r=2#top", "HTTPS://Example.COM:8443/x",
                         "https://[2001:db8::1]/", "https://example.com/a%20b"})
    EXPECT_TRUE(isOpenableUrl(ok)) << ok;
  // Each entry breaks a different rule, such as scheme, missing host, blanks and control
  // characters, a name before `@`, or bytes beyond ASCII. In the `@` entry the host is what
  // follows the sign, not what a reader sees first.
  const char* refused[] = {
      "",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "ftp://example.com",
      "example.com",
      "https://",
      "https:///path",
      "https://example.com/a b",
      "https://example.com/\nrm",
      "https://exa\tmple.com",
      "https://bank.example@evil.example/",
      "https://example.com/caf\xC3\xA9",
      "https://exa$mple.com/",
      "-https://example.com",
  };
  for (const char* bad : refused) {
    // Declared inside the loop so a reason left by an earlier address can't satisfy the check for
    // this one.
    std::string why;
    EXPECT_FALSE(isOpenableUrl(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
  // 2120 plain characters in all, so only the length can be the ground for refusal.
  EXPECT_FALSE(isOpenableUrl(std::string("https://example.com/") + std::string(2100, 'a')));
}

// xdg-open gets the address as one argument, never through a shell: a
// stand-in records what it was given.
TEST(WindowServices, OpeningStartsTheBrowserWithTheAddressAsItsOneArgument) {
  fs::path dir = fs::temp_directory_path() / ("moto-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path log = dir / "args", marker = dir / "injected";
  {
    std::ofstream s(dir / "xdg-open");
    // `printf` repeats its format for every argument, so the log holds the argument count and then
    // each argument, each followed by a bar. One argument `x` gives `1|x|`.
    s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << log.string() << "'\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

  WorldOptions o;
  o.consoleLog = false;
  World w(o);
  // `$( )`, `&` and `;` all have a meaning in a shell, so an address that went through one
  // unquoted wouldn't reach the log whole.
  const std::string url = "https://example.com/?q=$(touch%20" + marker.string() + ")&x=;id";
  EXPECT_TRUE(openUrl(w, url));
  std::string got;
  for (int i = 0; i < 200 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    std::getline(in, got);
  }
  EXPECT_EQ(got, "1|" + url + "|");
  EXPECT_FALSE(fs::exists(marker));

  EXPECT_FALSE(openUrl(w, "file:///etc/passwd"));
  ASSERT_FALSE(w.log().errors().empty());
  EXPECT_NE(w.log().errors().back().find("only http and https"), std::string::npos);

  setenv("PATH", oldPath.c_str(), 1);
  fs::remove_all(dir);
}

TEST(WindowServices, ReachabilityIsQuickAndCached) {
  WorldOptions o;
  o.consoleLog = false;
  World w(o);
  auto t0 = std::chrono::steady_clock::now();
  NetworkReachability first = internetReachability(w);
  // The 1001 calls share 200 ms, about 0.2 ms each, which leaves no room for asking the network
  // every time.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(internetReachability(w), first);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
}

// What is drawn for a window the GL driver can't draw whole: the same shape,
// the longer side at the limit; nothing changes within it.
TEST(WindowSize, ADrawableBeyondTheDriversLimitKeepsItsShapeWithinIt) {
  // The shorter side is scaled by the same factor and rounded to nearest: 1080 * 2048 / 2400 =
  // 921.6 gives 922. For 100000x1 the height would round to 0 and is raised to 1. A limit of 0
  // turns the capping off.
  struct Case {
    int w, h, limit;
    PixelSize drawn;
  } cases[] = {
      {1280, 720, 16384, {1280, 720}},     // within: unchanged
      {16384, 16384, 16384, {16384, 16384}},
      {20000, 10000, 16384, {16384, 8192}},  // wider than the limit
      {7680, 4320, 4096, {4096, 2304}},     // an 8K display on a 4K driver
      {1080, 2400, 2048, {922, 2048}},      // a phone held upright: the height decides
      {100000, 1, 8192, {8192, 1}},         // never below one pixel
      {0, -5, 8192, {1, 1}},                // no window size yet
      {2400, 1080, 0, {2400, 1080}},        // no known limit
  };
  for (const Case& c : cases)
    EXPECT_EQ(capToPixelLimit(c.w, c.h, c.limit), c.drawn) << c.w << "x" << c.h << " within " << c.limit;
}
