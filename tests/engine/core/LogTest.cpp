/*
 * Checks that one logged message is treated differently by each receiver. Sinks get every level,
 * the console filters by level and folds adjacent repeats, and the error record keeps distinct
 * texts with their counts. Console output is read through gtest's stdout and stderr capture, which
 * has to start before the first message is logged.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moto {
namespace {

TEST(Log, TheConsoleShowsInfoAndUpUnlessAskedForDebug) {
  Log log;
  std::vector<std::pair<LogLevel, std::string>> sunk;
  log.addSink([&](LogLevel l, const std::string& s) { sunk.emplace_back(l, s); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log.debug("Here");
  log.info("Hosting on 127.0.0.1:27015");
  log.warning("bad packet");
  log.error("it broke");
  log.setConsoleLevel(LogLevel::Debug);
  log.debug("0.200000");
  // Debug and info lines go to stdout bare, warnings and errors to stderr with a prefix; "Here" is
  // absent because it came before the level was lowered.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Hosting on 127.0.0.1:27015\n0.200000\n");
  EXPECT_EQ(err, "warning: bad packet\nerror: it broke\n");
  // Sinks hear everything, whatever the console shows.
  ASSERT_EQ(sunk.size(), 5u);
  EXPECT_EQ(sunk[0], std::make_pair(LogLevel::Debug, std::string("Here")));
  EXPECT_EQ(log.errors(), std::vector<std::string>{"it broke"});
}

TEST(Log, LevelsAreNamedForTheEnvironment) {
  EXPECT_EQ(logLevelNamed("debug"), LogLevel::Debug);
  EXPECT_EQ(logLevelNamed("DEBUG"), LogLevel::Debug);
  EXPECT_EQ(logLevelNamed("warning"), LogLevel::Warning);
  EXPECT_EQ(logLevelNamed("loud"), std::nullopt);
}

TEST(Log, AFloodOfOneErrorIsCountedNotKeptEachTime) {
  Log log;
  log.setConsole(false);
  log.error("first");
  for (int i = 0; i < 200000; ++i) log.error("The relay stopped answering");
  log.error("first");
  EXPECT_EQ(log.errors(), (std::vector<std::string>{"first", "The relay stopped answering"}));
  // Counts line up with errors() by index; "first" reaches 2 although the flood separates its two
  // calls.
  EXPECT_EQ(log.errorTimes(), (std::vector<size_t>{2, 200000}));
  EXPECT_EQ(log.errorCount(), 200002u);

  // Different lines without end: a bounded number is kept, the rest counted.
  for (int i = 0; i < 5000; ++i) log.error("packet " + std::to_string(i));
  EXPECT_EQ(log.errors().size(), Log::kMaxKeptErrors);
  // The 2 earlier texts and 5000 new ones make 5002 distinct lines.
  EXPECT_EQ(log.errorsNotKept(), 5002u - Log::kMaxKeptErrors);
  EXPECT_EQ(log.errorCount(), 205002u);
}

TEST(Log, TheConsoleFoldsARunOfIdenticalLines) {
  Log log;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) log.error("same");
  log.error("other");
  log.error("same");
  log.error("same");
  // No different line follows to end the last run, so its count must be flushed before the capture
  // is read.
  log.flushConsole();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: same\nerror: (the line above came 4 more times)\nerror: other\nerror: same\n"
            "error: (the line above came 1 more time)\n");
}

}  // namespace
}  // namespace moto
