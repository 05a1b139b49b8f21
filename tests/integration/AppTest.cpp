// Runs the real motogame binary the way a player or a CI script would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the real game binary as a separate process and judges it from outside: by exit code,
// console text, JSON report and the files it leaves. App gives each test a temporary folder; run()
// passes a command through the shell and waits for it, and report() then reads the result. Runs
// within one test share the profile in that folder, so preferences carry over unless the test
// deletes it. The two tests that need a game still running fork and exec it themselves, then
// signal it and wait for its end.
struct RunResult {
  // Stays -1 if the shell itself didn't exit normally, a value that matches none of the expected
  // codes.
  int code = -1;
  std::string err;
  std::string out;  // stdout, when asked for
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits at newlines and drops them, so that a console line can be compared as a whole.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  return lines;
}

struct App : ::testing::Test {
  // Process id and test name together keep apart tests that run at the same time, in one process
  // after another or side by side.
  fs::path dir = fs::temp_directory_path() / ("moto-app-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  App() { fs::create_directories(dir); }
  // Takes the profile, scripts and reports along, so nothing of one test is found by the next.
  ~App() override { fs::remove_all(dir); }

  // `env` goes in front of the command as NAME=value. The shell reads `args` unquoted: spaces
  // split them and $(...) is run, which the test with raw bytes in a name uses. Each run
  // overwrites the stderr file of the one before.
  RunResult run(const std::string& args, const std::string& env = "", bool keepOut = false) {
    std::string errFile = (dir / "stderr.txt").string();
    std::string outFile = keepOut ? (dir / "stdout.txt").string() : "/dev/null";
    // The fixture's --profile comes first; a case that tests that option adds its own after it.
    std::string cmd = env + " " + std::string(MOTOGAME_BIN) + " --profile " + (dir / "profile").string() + " " + args + " >" + outFile + " 2>" + errFile;
    int status = std::system(cmd.c_str());
    RunResult r;
    // A game killed by a signal still counts as a normal exit of the shell, which reports 128 plus
    // the signal number: a segmentation fault gives 139, not -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    if (keepOut) r.out = readAll(outFile);
    return r;
  }
  nlohmann::json report(const std::string& name = "r.json") {
    std::ifstream in(dir / name);
    // Throws, and so fails the test, if the file is missing or isn't JSON. A report left by an
    // earlier run would parse happily, so check the exit code first.
    return nlohmann::json::parse(in);
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
};

}  // namespace

TEST_F(App, HeadlessRunWritesItsReport) {
  RunResult r = run("--headless --scene Empty --frames 120 --report " + path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = report();
  EXPECT_EQ(j["frames"], 120);
  // 120 frames at the default step of 1/60 s make 2 s; below, 50 frames of 0.02 s make 1 s.
  EXPECT_NEAR(j["time"].get<double>(), 2.0, 1e-4);
  EXPECT_EQ(j["scene"], "Empty");
  EXPECT_TRUE(j["errors"].is_array());
  EXPECT_TRUE(j["errors"].empty());

  r = run("--headless --scene Empty --frames 50 --dt 0.02 --report " + path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(report()["time"].get<double>(), 1.0, 1e-4);
}

TEST_F(App, ANameOfAnyBytesLeavesTheReportValidJson) {
  // nlohmann refuses invalid UTF-8, as most readers of the report would.
  RunResult r = run("--headless --scene Empty --frames 2 --pref \"playername=$(printf 'Ri\\377der\\303')\" --report " +
                    path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j;
  ASSERT_NO_THROW(j = report());
  // Octal 377 is never valid in UTF-8, and 303 opens a two-byte character that the end of the name
  // cuts short. Each becomes U+FFFD, the bytes EF BF BD. The literal is split before "der" because
  // the hex escape would otherwise swallow the d and the e.
  EXPECT_EQ(j["prefs"]["playername"], "Ri\xEF\xBF\xBD" "der\xEF\xBF\xBD");
}

TEST_F(App, TheSameScriptGivesTheSameStateHashInAnotherProcess) {
  // Each script line is a game time in seconds, then the action. The temporary stream closes at
  // the end of the statement, so the file is complete before the game reads it.
  std::ofstream(dir / "ride.txt") << "0 keydown Up\n1.5 keydown Left\n2.5 keyup Left\n";
  std::string hashes[2];
  for (int i = 0; i < 2; ++i) {
    RunResult r = run("--headless --seed 7 --scene TestTrack --frames 240 --script " + path("ride.txt") +
                      " --report " + path("r.json"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Read before the next run replaces r.json.
    hashes[i] = report()["stateHash"].get<std::string>();
    EXPECT_EQ(report()["seed"], 7);
  }
  EXPECT_EQ(hashes[0].size(), 16u);
  EXPECT_EQ(hashes[0], hashes[1]);
  // Same seed and frames but no keys: an equal hash here would mean that the hash doesn't see the
  // ride.
  RunResult r = run("--headless --seed 7 --scene TestTrack --frames 240 --report " + path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(report()["stateHash"].get<std::string>(), hashes[0]) << "standing still is another state";
}

// Where a joining player's bike starts is the World's draw: each run draws its
// own unless --seed repeats one. The test track is the exception: its rides
// always start on its first spawn point.
TEST_F(App, EachRunDrawsItsOwnSpawnPointAndTheSeedRepeatsIt) {
  // Runs 20 frames and returns the seed with the bike's place as text, x and z rounded to whole
  // metres, so that small differences in position seldom matter.
  auto spawnOf = [&](const std::string& args) {
    RunResult r = run("--headless --scene JogoCena --frames 20 " + args + " --report " + path("r.json"));
    EXPECT_EQ(r.code, 0) << r.err;
    auto j = report();
    EXPECT_TRUE(j["seed"].is_number_unsigned()) << j["seed"];
    auto p = j["bike"]["position"];
    return std::make_pair(j["seed"].get<uint64_t>(), std::to_string(std::lround(p[0].get<double>())) + "," +
                                                         std::to_string(std::lround(p[2].get<double>())));
  };
  std::set<std::string> places;
  std::set<uint64_t> seeds;
  // No seed is given, so each run must draw its own. The first may land anywhere and the other
  // five would have to match it: 12 to the 5th is 248 832, the odds quoted below.
  for (int i = 0; i < 6; ++i) {
    auto [seed, at] = spawnOf("");
    seeds.insert(seed);
    places.insert(at);
  }
  EXPECT_EQ(seeds.size(), 6u);
  EXPECT_GE(places.size(), 2u) << "twelve spawn points: six runs all on one has a chance of 1 in 250 000";
  auto first = spawnOf("--seed 12345");
  EXPECT_EQ(first.first, 12345u);
  EXPECT_EQ(spawnOf("--seed 12345").second, first.second);
  // The seed a run reports repeats it.
  auto drawn = spawnOf("");
  // Takes the seed from a report rather than a chosen one, which proves that the reported number
  // is the one really used.
  EXPECT_EQ(spawnOf("--seed " + std::to_string(drawn.first)).second, drawn.second);
  // Unseeded and with two different seeds, the test track must give the same start at the origin.
  for (const char* seed : {"", "--seed 3", "--seed 4"}) {
    RunResult r = run("--headless --scene TestTrack --frames 20 " + std::string(seed) + " --report " + path("r.json"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto p = report()["bike"]["position"];
    EXPECT_NEAR(p[0].get<double>(), 0, 0.05) << seed;
    EXPECT_NEAR(p[2].get<double>(), 0, 0.05) << seed;
  }
}

// A scripted ride down the city's boulevard: the report counts the walkers
// the player met, never fewer than eight within 100 m of the bike.
TEST_F(App, ACityRideMeetsWalkersAllTheWay) {
  std::ofstream script(dir / "city.txt");
  script << "0.5 keydown Up\n3.5 keyup Up\n";
  // Throttle for 0.8 s out of every 3, from 5 s to 29.8 s, which keeps the bike rolling to the
  // end: 1800 frames are 30 s.
  for (int t = 5; t < 30; t += 3) script << t << " keydown Up\n" << t << ".8 keyup Up\n";
  // Flushes the script to disk; the stream would otherwise stay open, perhaps with lines
  // unwritten, while the game reads the file.
  script.close();
  // Seeded and not: the walkers' draws differ from run to run.
  for (const std::string seed : {"--seed 1 ", "--seed 23 ", ""}) {
    SCOPED_TRACE(seed);
    RunResult r = run("--headless " + seed + "--scene City --frames 1800 --script " + path("city.txt") + " --report " +
                      path("r.json"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = report();
    ASSERT_TRUE(j["world"].is_object()) << j.dump();
    EXPECT_GT(j["bike"]["position"][0].get<double>(), -150) << "the bike rode on from the start";
    EXPECT_GE(j["world"]["pedestriansNearLeast"].get<int>(), 8) << j["world"].dump();
    EXPECT_GE(j["world"]["pedestriansNear"].get<int>(), 8);
    // The walkers near the bike are part of all walkers, so the total can't be smaller.
    EXPECT_GE(j["world"]["pedestrians"].get<int>(), j["world"]["pedestriansNear"].get<int>());
  }
}

TEST_F(App, AScriptsQuitEndsTheRun) {
  std::ofstream(dir / "s.txt") << "# quit half a second in\n0.5 quit\n";
  RunResult r = run("--headless --scene Empty --frames 1000 --script " + path("s.txt") + " --report " + path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  // Half a second at 60 frames a second is 30 frames, far short of the 1000 allowed, so it was the
  // script that ended the run.
  EXPECT_EQ(report()["frames"], 30);
}

TEST_F(App, BadInvocationsAreOneLineAndExitTwo) {
  std::ofstream(dir / "bad.txt") << "0 keydown Up\n1 fly away\n";
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--headless --wings", "unknown option '--wings'"},
      {"--headless --scene Atlantis --frames 1", "no scene named 'Atlantis'"},
      {"--headless --frames 1 --script " + path("bad.txt"), "bad.txt:2: unknown action 'fly'"},
      {"--headless --frames 1 --script " + path("none.txt"), "can't read script"},
      {"--headless --frames 1 --services ws://127.0.0.1:7350", "--services: the services' address must start with http"},
      {"--headless --frames 1 --services ftp://127.0.0.1", "--services: the services' address must start with http"},
      {"--headless --frames 1 --services http://127.0.0.1:7350/v1", "http(s)://HOST or http(s)://HOST:PORT"},
  };
  for (auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline: the message and nothing after it, such as a usage text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(App, HostileInputEndsInOneLineNotACrashOrAHang) {
  fs::create_directories(dir / "badlist" / "scenes");
  // Breaks off in the middle of the array. The scene file beside it is valid, so only the list can
  // be the cause of the failure.
  std::ofstream(dir / "badlist" / "scenes" / "list.json") << "[\"Empty\", ";
  std::ofstream(dir / "badlist" / "scenes" / "Empty.json") << R"({"objects": []})";
  fs::create_directories(dir / "longlist" / "scenes");
  std::ofstream(dir / "longlist" / "scenes" / "list.json") << "[\"" << std::string(300, 'L') << "\"]";
  std::ofstream(dir / "nobutton.txt") << "0 down Forward\n0.5 up Forward\n1 down Turbo\n";
  struct Case {
    std::string env, args;
    // 2 is for arguments the game refuses, 1 for a run that fails on its content or on writing its
    // output.
    int code;
    std::string says;
  } cases[] = {
      {"", "--headless --frames 1 --scene " + std::string(300, 'A'), 2, "no scene named 'AAA"},
      {"", "--headless --frames 1 --profile " + path(std::string(300, 'p')), 2, "--profile needs a usable path"},
      {"", "--headless --frames 1 --script /dev/zero", 2, "not a regular file"},
      {"", "--headless --frames 1 --script " + dir.string(), 2, "is a directory"},
      {"", "--headless --frames 1 --scene TestTrack --script " + path("nobutton.txt"), 2,
       "nobutton.txt:3: no scene has an on-screen button named 'Turbo'"},
      {"", "--frames 1 --size 1280x720junk", 2, "--size takes WIDTHxHEIGHT"},
      {"", "--frames 1 --size 4294968576x720", 2, "--size takes WIDTHxHEIGHT"},
      {"MOTOGAME_CONTENT=" + path("badlist"), "--headless --frames 1", 1, "scene list that is not valid JSON"},
      {"MOTOGAME_CONTENT=" + path("longlist"), "--headless --frames 1", 1, "entry 0: 'LLL"},
      {"", "--headless --frames 1 --report /dev/full", 1, "can't write the report to '/dev/full'"},
      {"", "--headless --frames 1 --report " + dir.string(), 1, "is a directory"},
      {"", "--headless --frames 1 --scene TestTrack --trace /dev/full", 1, "The trace '/dev/full' is incomplete"},
  };
  // Some inputs are picked for one trap: /dev/zero never ends when read, /dev/full refuses every
  // write, and the width 4294968576 is 2 to the 32nd plus 1280, which 32 bits would cut down to a
  // believable 1280.
  for (auto& c : cases) {
    RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    // Up to two lines are let through here, where the plain bad invocations above must keep to
    // one.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
}

TEST_F(App, TheReportIsWrittenThroughALinkAndNeverReplacesIt) {
  // Old text in the target shows that the report really replaced its contents.
  std::ofstream(dir / "kept.json") << "old";
  fs::create_symlink(dir / "kept.json", dir / "link.json");
  RunResult r = run("--headless --scene Empty --frames 3 --report " + path("link.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  // Writing a new file and renaming it over the path would turn the link into a plain file and
  // leave kept.json as it was.
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(report("kept.json")["frames"], 3);
}

TEST_F(App, ASignalStopsAHeadlessRunAtTheEndOfAFrameWithItsOutputsWritten) {
  for (int sig : {SIGINT, SIGTERM}) {
    // The waits below look for these files, so those of the previous signal's run must be gone
    // first.
    fs::remove_all(dir / "profile");
    fs::remove(dir / "r.json");
    fs::remove(dir / "t.csv");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string profile = (dir / "profile").string(), out = path("r.json"), trace = path("t.csv");
      ::execl(MOTOGAME_BIN, MOTOGAME_BIN, "--headless", "--scene", "TestTrack", "--profile", profile.c_str(),
              "--report", out.c_str(), "--trace", trace.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec fails. _exit leaves at once, without running the test program's own
      // exit work in the child, and 127 can't be mistaken for 128 plus a signal.
      _exit(127);
    }
    // The preferences are opened after the game listens for signals.
    for (int i = 0; i < 1000 && !fs::exists(dir / "profile" / "preferences.db"); ++i) ::usleep(10000);
    // The bike spawns a few frames in: wait until the trace has lines of it.
    auto traced = [&] {
      std::ifstream t(dir / "t.csv");
      std::string l;
      int n = 0;
      while (n < 3 && std::getline(t, l)) ++n;
      // Three lines are the header and two rows.
      return n >= 3;
    };
    // Gives up after about 5 s, so a game that never writes its trace fails the checks below
    // instead of hanging the test here.
    for (int i = 0; i < 500 && !traced(); ++i) ::usleep(10000);
    ::usleep(100000);
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The game has to catch the signal and exit by itself; one that simply dies of it fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // The shell's convention, followed by the game itself: 130 for SIGINT and 143 for SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    auto j = report();
    EXPECT_GT(j["frames"].get<int>(), 0);
    EXPECT_TRUE(j["bike"].is_object());
    std::ifstream trace(dir / "t.csv");
    std::string header, last, line;
    std::getline(trace, header);
    while (std::getline(trace, line)) last = line;
    // As many commas in the last row as in the header means that the row wasn't cut off halfway.
    EXPECT_EQ(std::count(last.begin(), last.end(), ','), std::count(header.begin(), header.end(), ','));  // whole lines
  }
}

// A player's first evening: the consent question, a name, a locked bike
// unlocked through its link and chosen, a ride on it, the settings, back to
// the menu; then a second start that remembers it all and asks nothing.
TEST_F(App, FromTheLoadingScreenThroughTheMenuToTheRideAndBack) {
  // Times are game seconds. Next is clicked twice, from bike 0 to bike 2, which is then unlocked,
  // selected and ridden; the checks on the preferences below expect that number.
  std::ofstream(dir / "first.txt") << "1.5 click UI/ConsentPopup/Accept\n"
                                      "4 type UI/Name/Field Ana\n"
                                      "4.1 click UI/Name/Save\n"
                                      "4.5 click UI/Carousel/Next\n"
                                      "4.7 click UI/Carousel/Next\n"
                                      "5 click UI/Subscribe0/Unlock\n"
                                      "5.2 click UI/Carousel/Select\n"
                                      "5.5 click UI/Carousel/Ride\n"
                                      "6 keydown Up\n"
                                      "8 keyup Up\n"
                                      "8.5 click HUD/Pause\n"
                                      "9 click HUD/SettingsPanel/Joystick\n"
                                      "9.5 click HUD/SettingsPanel/Close\n"
                                      "10 click HUD/Menu\n"
                                      "11 quit\n";
  // 3000 frames would be 50 s; the script's quit at 11 s ends the run long before.
  RunResult r = run("--headless --frames 3000 --script " + path("first.txt") + " --report " + path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto j = report();
  EXPECT_EQ(j["scenes"], nlohmann::json::parse(R"(["Loading", "Menu", "JogoCena", "Menu"])"));
  EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
  auto& prefs = j["prefs"];
  EXPECT_EQ(prefs["npa"], 0);
  EXPECT_EQ(prefs["playername"], "Ana");
  EXPECT_EQ(prefs["bikeUnlocked2"], 1);
  EXPECT_EQ(prefs["IdBike"], 2);
  EXPECT_EQ(prefs["Mode"], 2);
  EXPECT_EQ(prefs["jm"], 0) << "the controls switched to buttons";

  // The ride itself: the chosen bike moved off on the throttle.
  std::ofstream(dir / "ride.txt") << "0.5 keydown Up\n2.5 quit\n";
  // Starts right in the ride scene on the same profile, so the chosen bike can only come from the
  // saved preferences.
  r = run("--headless --scene JogoCena --frames 600 --script " + path("ride.txt") + " --report " + path("ride.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto ride = report("ride.json");
  EXPECT_GT(ride["bike"]["speed"].get<double>(), 5);
  EXPECT_EQ(ride["prefs"]["IdBike"], 2);

  // No clicks at all: if the consent question came up again, nothing would answer it and the menu
  // wouldn't be reached.
  std::ofstream(dir / "second.txt") << "3 quit\n";
  r = run("--headless --frames 600 --script " + path("second.txt") + " --report " + path("r2.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  auto again = report("r2.json");
  EXPECT_EQ(again["scenes"], nlohmann::json::parse(R"(["Loading", "Menu"])")) << "no question the second time";
  EXPECT_EQ(again["prefs"]["Selected"], 2);
}

TEST_F(App, ARidesConsoleShowsNoDebugLineUnlessAskedFor) {
  // A first start as a player makes it: the question, the menu, RIDE.
  std::ofstream(dir / "ride.txt") << "1.5 click UI/ConsentPopup/Accept\n"
                                     "3 click UI/Carousel/Ride\n"
                                     "9 quit\n";
  // All three runs take the same arguments; only the log setting differs between them.
  const std::string args = "--headless --frames 3000 --script " + path("ride.txt") + " --report " + path("r.json");
  RunResult quiet = run(args, "", true);
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  ASSERT_EQ(report()["scenes"], nlohmann::json::parse(R"(["Loading", "Menu", "JogoCena"])"));
  // Without this the consent choice would be remembered, and the line about asking for it would be
  // missing from the next run.
  fs::remove_all(dir / "profile");
  RunResult verbose = run(args + " --verbose", "", true);
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  fs::remove_all(dir / "profile");
  RunResult byEnv = run(args, "MOTOGAME_LOG=debug", true);
  ASSERT_EQ(byEnv.code, 0) << byEnv.err;

  // Compared with whole lines, not searched for within them: "0" and "false" would otherwise turn
  // up inside harmless output.
  const std::vector<std::string> chatter = {"ADS INITIALIZED!!!!!", "No consent choice recorded: asking", "false", "0"};
  // The quiet run is checked on both streams, the other two on stdout, where their debug lines are
  // expected.
  const auto shown = linesOf(quiet.out + quiet.err), all = linesOf(verbose.out), env = linesOf(byEnv.out);
  for (const std::string& line : chatter) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), line), 0) << quiet.out;
    EXPECT_GT(std::count(all.begin(), all.end(), line), 0) << verbose.out;
    EXPECT_GT(std::count(env.begin(), env.end(), line), 0) << byEnv.out;
  }
  // What the player still sees is said with debug lines shown, too.
  EXPECT_NE(quiet.out.find("Hosting on 127.0.0.1:"), std::string::npos) << quiet.out;
  for (const std::string& line : linesOf(quiet.out)) {
    // rfind with position 0 tests only the start of the line.
    if (line.rfind("Hosting on", 0) == 0 || line.rfind("Port ", 0) == 0) continue;  // the port differs between runs
    EXPECT_GT(std::count(all.begin(), all.end(), line), 0) << line;
  }
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

TEST_F(App, AProfileInUseByARunningCopyIsRefusedUntilThatCopyIsGone) {
  // run() waits for the game to finish, so the copy that holds the profile has to be started by
  // hand.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string profile = (dir / "profile").string();
    ::execl(MOTOGAME_BIN, MOTOGAME_BIN, "--headless", "--realtime", "--scene", "Empty", "--profile", profile.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  // The first copy holds the profile once its lock file names it.
  const std::string mine = std::to_string(pid);
  // Waits up to about 10 s. Starting the second copy sooner could let it take the profile first.
  for (int i = 0; i < 1000; ++i) {
    if (readAll(dir / "profile" / "motogame.lock").rfind(mine, 0) == 0) break;
    ::usleep(10000);
  }
  ASSERT_EQ(readAll(dir / "profile" / "motogame.lock").rfind(mine, 0), 0u);
  // run() passes the same profile folder that the first copy was given.
  RunResult second = run("--headless --scene Empty --frames 1");
  EXPECT_EQ(second.code, 2) << second.err;
  EXPECT_NE(second.err.find("in use by another running copy of the game (process " + mine + ")"), std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("--profile"), std::string::npos) << second.err;
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;

  // Killed outright, it leaves its lock file behind: the next copy takes it over.
  ::kill(pid, SIGKILL);
  // A killed child stays in the process table until its parent has waited for it; after this its
  // process id is really gone.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The file alone therefore can't mean that the profile is in use, and the third run must start
  // despite it.
  ASSERT_TRUE(fs::exists(dir / "profile" / "motogame.lock"));
  RunResult third = run("--headless --scene Empty --frames 1");
  EXPECT_EQ(third.code, 0) << third.err;
}
