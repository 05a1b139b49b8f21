/*
 * Feeds argument lists to the launch option parser and checks the options, the error text and the
 * help it gives back. The parser takes the arguments without a program name, plus the flags a game
 * adds to the engine's own. An empty error means the options may be read, so the good cases check
 * it before or along with the values. The usage text is built from the same game flags and has to
 * state the limits the parser enforces.
 */
#include <gtest/gtest.h>

#include "engine/platform/LaunchOptions.h"

using namespace moto;

TEST(LaunchOptions, ParsesEngineAndGameFlags) {
  // A game flag gives its name, the value's placeholder and a help text; its value is later looked
  // up by the full "--trace" spelling.
  std::vector<FlagSpec> game = {{"--trace", "FILE", "trace"}};
  // Both ways of giving a value are mixed here: "--frames 120" as two arguments and "--dt=0.02" as
  // one.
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
      {{"--dt", "1e-50"}, "--dt needs a frame time in seconds from 0.0001 to 0.3333"},  // was 0: time stood still
      {{"--dt", "1"}, "--dt needs a frame time"},                                     // was cut to 1/3 unsaid
      {{"--dt", "0.02x"}, "--dt needs a frame time"},
      {{"--frames", "1e3"}, "--frames needs a whole number"},
      {{"--profile", std::string(300, 'p')}, "--profile needs a usable path: 'ppp"},
      {{"--report", "/tmp/" + std::string(300, 'r') + "/r.json"}, "--report needs a usable path"},
      {{"--script", std::string(5000, 's')}, "--script needs a usable path"},
      {{"--report="}, "--report needs a usable path: '' is empty"},
      {{std::string("--\x01\xff")}, "unknown option '--\\x01\\xff'"},
      {{"--seed", "-1"}, "--seed needs a whole number from 0 to 9007199254740991, not '-1'"},
      {{"--seed", "9007199254740992"}, "--seed needs a whole number"},  // past what a JSON reader takes back
      {{"--seed", "18446744073709551616"}, "--seed needs a whole number"},
      {{"--seed", " 5"}, "--seed needs a whole number"},
      {{"--seed", "0x10"}, "--seed needs a whole number"},
      {{"--seed="}, "--seed needs a whole number"},
  };
  for (auto& c : cases) {
    auto r = parseLaunchOptions(c.args, {});
    // rfind with position 0 matches just at the start, so the table can hold the beginning of a
    // long message.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    // Holds for the raw control byte case too, whose bytes must come out spelled as \x01\xff.
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

TEST(LaunchOptions, TheHelpSaysEachLimit) {
  const std::string help = launchUsage("motogame", {});
  EXPECT_NE(help.find("0.0001 to 0.3333"), std::string::npos) << help;
  EXPECT_NE(help.find("0 to 100000000"), std::string::npos) << help;
  EXPECT_NE(help.find("0 to 9007199254740991"), std::string::npos) << help;
  // Both values sit on their limits, which are included: the longest frame time and zero frames.
  auto r = parseLaunchOptions({"--dt", "0.3333", "--frames", "0"}, {});
  EXPECT_EQ(r.error, "");
  EXPECT_FLOAT_EQ(r.options.dt, 0.3333f);
  EXPECT_FALSE(r.options.seed) << "no --seed: the World draws one";
  // The largest seed, 9007199254740991, is 2^53 - 1; one more is refused in the table of bad
  // command lines.
  for (auto [text, seed] : {std::pair{"0", 0ull}, {"42", 42ull}, {"9007199254740991", 9007199254740991ull}}) {
    r = parseLaunchOptions({"--seed", text}, {});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.seed, seed);
  }
}
