#include <gtest/gtest.h>

#include "engine/platform/LaunchOptions.h"

using namespace moto;

TEST(LaunchOptions, ParsesEngineAndGameFlags) {
  std::vector<FlagSpec> game = {{"--trace", "FILE", "trace"}};
  auto r = parseLaunchOptions({"--headless", "--frames", "120", "--scene", "Empty", "--dt=0.02", "--trace", "t.csv",
                               "--profile", "/tmp/p", "--script", "s.txt", "--report", "r.json"},
                              game);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.frames, 120);
  EXPECT_EQ(r.options.scene, "Empty");
  EXPECT_FLOAT_EQ(r.options.dt, 0.02f);
  EXPECT_EQ(r.options.get("--trace"), "t.csv");
  EXPECT_EQ(r.options.profileDir, "/tmp/p");
  EXPECT_EQ(r.options.script, "s.txt");
  EXPECT_EQ(r.options.report, "r.json");
  EXPECT_NE(launchUsage("motogame", game).find("--trace FILE"), std::string::npos);
}

TEST(LaunchOptions, BadCommandLinesGiveOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--fly"}, "unknown option '--fly'"},
      {{"--frames"}, "option '--frames' needs a value (N)"},
      {{"--frames", "ten"}, "--frames needs a whole number"},
      {{"--frames", "-3"}, "--frames needs a whole number"},
      {{"--dt", "0"}, "--dt needs a frame time"},
      {{"--headless=yes"}, "option '--headless' takes no value"},
  };
  for (auto& c : cases) {
    auto r = parseLaunchOptions(c.args, {});
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}
