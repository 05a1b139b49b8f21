/*
 * Runs the preference store against real files in a temporary folder: ordinary use, a killed
 * process, damaged files, locks held by others, read-only files and a full disk. Most checks write
 * through one World's Preferences and read back through a second World on the same folder, so a
 * value counts as stored once another connection sees it. Where a process must die, change user or
 * run under a limit, a forked child does the work and reports through its exit status. Problems
 * are judged by the World's error lines as well as by the values.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {
// The folder name holds the process id and the test name, so tests running side by side don't
// share a store. It is worked out before any fork, which gives children the same folder. Children
// must leave through _exit or a signal: returning would run this destructor and delete the store
// under the parent.
struct Prefs : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-prefs-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Prefs() { fs::remove_all(dir); }
  ~Prefs() override { fs::remove_all(dir); }
  // Silences the console; error lines are still collected in the World's log, where the tests
  // count them.
  static WorldOptions quiet() {
    WorldOptions o;
    o.consoleLog = false;
    return o;
  }
};
}  // namespace

TEST_F(Prefs, TypedValuesDefaultsAndHasKey) {
  World w(quiet());
  auto& p = w.get<Preferences>();
  ASSERT_TRUE(p.open(dir.string()));
  // Asking with a default must not create the key, as the next line checks.
  EXPECT_EQ(p.getInt("jm", 1), 1);
  EXPECT_FALSE(p.hasKey("jm"));
  p.setInt("jm", 0);
  p.setFloat("RenderDistance", 250.5f);
  p.setString("playername", "");
  EXPECT_TRUE(p.hasKey("playername"));
  EXPECT_EQ(p.getString("playername", "Guest"), "");  // present but empty is not absent
  // A stored 0 has to win over the default of 1.
  EXPECT_EQ(p.getInt("jm", 1), 0);
  EXPECT_FLOAT_EQ(p.getFloat("RenderDistance", 1000), 250.5f);
  EXPECT_EQ(p.getInt("RenderDistance", 7), 7);  // another type reads as the default
  // Keys and texts that look like SQL are just data.
  p.setString("x'); DROP TABLE prefs; --", "Robert'); DROP TABLE prefs; --");
  p.deleteKey("jm");
  EXPECT_FALSE(p.hasKey("jm"));

  // The first World is still alive and its store open, so what this one reads was written at the
  // time of each call, not at closing. The deletion of "jm" must have reached the file as well.
  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_FALSE(q.hasKey("jm"));
  EXPECT_FLOAT_EQ(q.getFloat("RenderDistance"), 250.5f);
  EXPECT_EQ(q.getString("x'); DROP TABLE prefs; --"), "Robert'); DROP TABLE prefs; --");
}

// SIGKILL can't be caught and runs no destructors, so the parent can find just what the setters
// had already handed to the system.
TEST_F(Prefs, AWriteSurvivesTheProcessBeingKilledRightAfter) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    World w(quiet());
    auto& p = w.get<Preferences>();
    if (!p.open(dir.string())) _exit(3);
    p.setInt("IdBike", 4);
    p.setString("playername", "Ana");
    raise(SIGKILL);
    // Reached only if the signal could not be raised.
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Tells the intended death from exit status 3, a store that didn't open, or 4, a kill that
  // failed.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
  World w(quiet());
  auto& p = w.get<Preferences>();
  ASSERT_TRUE(p.open(dir.string()));
  EXPECT_EQ(p.getInt("IdBike"), 4);
  EXPECT_EQ(p.getString("playername"), "Ana");
}

TEST_F(Prefs, ADamagedFileIsMovedAsideAndAFreshStoreUsed) {
  fs::create_directories(dir);
  {
    // The file begins with plain text instead of the SQLite header, so SQLite refuses it as a
    // database.
    std::ofstream f(dir / "preferences.db", std::ios::binary);
    std::string junk(8192, '\x5a');
    f << "not a database at all" << junk;
  }
  World w(quiet());
  auto& p = w.get<Preferences>();
  // Opening still succeeds and stays persistent, because a fresh store takes the damaged one's
  // place; the log line is the sign that something was lost.
  EXPECT_TRUE(p.open(dir.string()));
  EXPECT_TRUE(p.persistent());
  ASSERT_EQ(w.log().errors().size(), 1u);
  EXPECT_NE(w.log().errors()[0].find("damaged"), std::string::npos);
  // The old file must still be there under a new name, not deleted.
  int aside = 0;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find("preferences.db.damaged-") == 0) ++aside;
  EXPECT_EQ(aside, 1);
  p.setInt("Mode", 2);
  // A second open finds the replacement store healthy: the value is there and no error is logged
  // again.
  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_EQ(q.getInt("Mode"), 2);
  EXPECT_TRUE(again.log().errors().empty());
}

TEST_F(Prefs, AnUnusableFolderKeepsValuesInMemory) {
  fs::create_directories(dir);
  // A plain file stands where a parent folder is needed, so the folder can't be created whatever
  // the user's rights.
  std::ofstream(dir / "file") << "x";
  World w(quiet());
  auto& p = w.get<Preferences>();
  EXPECT_FALSE(p.open((dir / "file" / "sub").string()));
  EXPECT_FALSE(w.log().errors().empty());
  // A failed open doesn't disable the setters and getters; values last for the run.
  p.setInt("Mode", 2);
  EXPECT_EQ(p.getInt("Mode"), 2);
}

namespace {

// A second program's hold on the store, through SQLite itself.
struct RawStore {
  sqlite3* db = nullptr;
  explicit RawStore(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK); }
  // Closing a connection rolls back its open transaction and drops its locks, which is how a test
  // makes the holder let go.
  ~RawStore() { sqlite3_close(db); }
  // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
  // recorded.
  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
};

// Counts names that begin with the prefix, so "preferences.db" also counts SQLite's "-wal" and
// "-shm" companions and any damaged copies.
int filesStartingWith(const fs::path& dir, const std::string& prefix) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (auto& l : lines) all += l + "\n";
  return all;
}

}  // namespace

TEST_F(Prefs, AStoreAnotherProgramHoldsIsWaitedForNotMovedAndWrittenOnceFree) {
  {
    // This World is closed at the end of the block, leaving a stored name on disk and no other
    // connection to dispute the lock taken next.
    World w(quiet());
    ASSERT_TRUE(w.get<Preferences>().open(dir.string()));
    w.get<Preferences>().setString("playername", "Ana");
  }
  auto holder = std::make_unique<RawStore>(dir / "preferences.db");
  // In WAL mode BEGIN EXCLUSIVE alone still lets others read. Exclusive locking mode, set before
  // the first access, shuts out readers too.
  holder->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");

  World w(quiet());
  auto& p = w.get<Preferences>();
  // Set before open, so that the attempts against the held store give up after 50 ms each.
  p.setBusyTimeout(std::chrono::milliseconds(50));
  // A busy store is not an unusable one: open succeeds, with one error line, and the changes wait.
  EXPECT_TRUE(p.open(dir.string()));
  ASSERT_EQ(w.log().errors().size(), 1u) << joined(w.log().errors());
  EXPECT_NE(w.log().errors()[0].find("busy"), std::string::npos) << w.log().errors()[0];
  EXPECT_EQ(p.getString("playername", "Guest"), "Guest");  // nothing could be read: the defaults
  EXPECT_EQ(filesStartingWith(dir, "preferences.db.damaged"), 0);
  p.setInt("Mode", 2);
  EXPECT_EQ(p.getInt("Mode"), 2);
  EXPECT_EQ(p.unsavedChanges(), 1u);

  // The holder has to go before the next setter, since it is that call which tries the store
  // again.
  holder.reset();  // the other program lets go
  p.setInt("IdBike", 3);
  // Writing IdBike takes the waiting Mode along, so the count drops from 1 to 0 instead of rising
  // to 2.
  EXPECT_EQ(p.unsavedChanges(), 0u);
  EXPECT_EQ(p.getString("playername"), "Ana");  // read once the store was free

  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_EQ(q.getString("playername"), "Ana");
  EXPECT_EQ(q.getInt("Mode"), 2);
  EXPECT_EQ(q.getInt("IdBike"), 3);
  EXPECT_TRUE(again.log().errors().empty()) << joined(again.log().errors());
}

// Another copy of the game in the middle of a write (on a busy disk one can
// take longer than a write waits): the change waits without an error line and
// is written when the game closes.
TEST_F(Prefs, AWriteThatOutwaitsAnotherCopysWriteIsSavedAtCloseWithoutAnError) {
  {
    World w(quiet());
    ASSERT_TRUE(w.get<Preferences>().open(dir.string()));
    w.get<Preferences>().setString("playername", "Ana");
  }
  auto writer = std::make_unique<RawStore>(dir / "preferences.db");
  {
    World w(quiet());
    auto& p = w.get<Preferences>();
    ASSERT_TRUE(p.open(dir.string()));
    // Takes the write lock while readers may go on, so the game's change is held up but its reads
    // are not.
    writer->exec("BEGIN IMMEDIATE;");
    p.setInt("IdBike", 2);
    EXPECT_EQ(p.unsavedChanges(), 1u);
    // Frees the lock inside the block; the change still waiting is written when the World closes
    // at the block's end.
    writer->exec("COMMIT;");
    EXPECT_EQ(p.getString("playername"), "Ana");
    EXPECT_TRUE(w.log().errors().empty()) << joined(w.log().errors());
  }
  writer.reset();
  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_EQ(q.getInt("IdBike"), 2);
  EXPECT_EQ(q.getString("playername"), "Ana");
}

TEST_F(Prefs, GamesStartedTogetherOnAFreshProfileAllKeepTheirValues) {
  // A start-up race may not show in a single run, so it is repeated, each time with the folder
  // removed so that creating the store is part of the race.
  for (int round = 0; round < 8; ++round) {
    fs::remove_all(dir);
    // The pipe is the starting gun: children block reading it until its last write end is closed.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < 3; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      // The child first closes its own copy of the write end; while it held one, its read would
      // never see the end of the pipe.
      if (pid == 0) {
        ::close(go[1]);
        char c;
        // Nothing is ever written, so the normal result is 0, end of file; a negative one is a
        // real failure.
        if (read(go[0], &c, 1) < 0) _exit(90);
        // Declared outside the World's block because the sink refers to it and may still be called
        // while the World closes.
        int errors = 0;
        {
          World w(quiet());
          w.log().addSink([&](LogLevel level, const std::string&) { errors += level == LogLevel::Error; });
          auto& p = w.get<Preferences>();
          p.open(dir.string());
          p.setInt("k" + std::to_string(i), i + 1);
          p.setString("playername", "P" + std::to_string(i));
          // The game ends as a game does: its World closes the store, writing
          // what waited for another copy's write (a slow disk can hold one
          // longer than a write waits).
        }
        // An exit status keeps 8 bits, so 256 errors would read as 0. The cap of 50 prevents that
        // and stays apart from the 90 used above.
        _exit(std::min(errors, 50));
      }
      kids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // all three start at once
    for (pid_t pid : kids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": error lines";
    }
    World w(quiet());
    auto& p = w.get<Preferences>();
    ASSERT_TRUE(p.open(dir.string()));
    // Each child had its own key, giving k0 = 1, k1 = 2 and k2 = 3. The player name was written by
    // all three, so its final value depends on their order and isn't checked.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.getInt("k" + std::to_string(i)), i + 1) << "round " << round;
    EXPECT_EQ(filesStartingWith(dir, "preferences.db.damaged"), 0);
    EXPECT_TRUE(w.log().errors().empty()) << joined(w.log().errors());
  }
}

TEST_F(Prefs, DamagedFilesSetAsideInTheSameSecondKeepApart) {
  fs::create_directories(dir);
  for (int i = 0; i < 3; ++i) {
    // Overwrites the fresh store left by the previous pass, whose World is closed by then, so
    // every pass finds damage.
    std::ofstream(dir / "preferences.db", std::ios::binary) << "not a database " << i << std::string(4096, 'x');
    World w(quiet());
    EXPECT_TRUE(w.get<Preferences>().open(dir.string()));
  }
  // Three passes must leave three files: a name made from the time alone would let a later one
  // replace an earlier one.
  EXPECT_EQ(filesStartingWith(dir, "preferences.db.damaged-"), 3);
}

TEST_F(Prefs, RowsTheStoreCantUseAreSkippedWithALineAndTheRestKept) {
  fs::create_directories(dir);
  {
    // A table another tool made, without the key constraints.
    RawStore raw(dir / "preferences.db");
    // Two of the seven rows are usable, the name and the distance. The others have a NULL key, an
    // unknown kind 7, text where kind 0 wants a whole number, a blob as key and a NULL kind.
    raw.exec("CREATE TABLE prefs (key, kind, value);"
             "INSERT INTO prefs VALUES (NULL, 0, 5), ('playername', 2, 'Ana'), ('odd', 7, 1),"
             " ('jm', 0, 'one'), (x'00ff', 2, 'x'), ('RenderDistance', 1, 250.5), ('nokind', NULL, 1);");
  }
  World w(quiet());
  auto& p = w.get<Preferences>();
  EXPECT_TRUE(p.open(dir.string()));
  EXPECT_EQ(p.getString("playername"), "Ana");
  EXPECT_FLOAT_EQ(p.getFloat("RenderDistance"), 250.5f);
  EXPECT_FALSE(p.hasKey("odd"));
  EXPECT_FALSE(p.hasKey("jm"));
  // One line for each of the five refused rows.
  EXPECT_EQ(w.log().errors().size(), 5u) << joined(w.log().errors());
  for (auto& e : w.log().errors()) EXPECT_NE(e.find("skipped a row"), std::string::npos) << e;
  EXPECT_EQ(filesStartingWith(dir, "preferences.db.damaged"), 0);
  p.setString("playername", "Bia");  // writes work on that table too
  World again(quiet());
  auto& q = again.get<Preferences>();
  q.open(dir.string());
  // The table has no unique key to replace a row by, yet the new name must be the one read back,
  // not the old "Ana".
  EXPECT_EQ(q.getString("playername"), "Bia");
}

TEST_F(Prefs, AReadOnlyStoreIsReadAndSaidToBeReadOnly) {
  {
    World w(quiet());
    ASSERT_TRUE(w.get<Preferences>().open(dir.string()));
    w.get<Preferences>().setString("playername", "Ana");
  }
  // Root writes anything: the store is opened by a process that may not.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  fs::permissions(dir / "preferences.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Giving up root can't be undone, so it happens in a child; the parent keeps its rights for the
  // checks and the removal of the folder.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root drops to an unprivileged user id; any other user goes on as it is and is held back by
    // the file's mode.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(90);
    World w(quiet());
    auto& p = w.get<Preferences>();
    if (p.open(dir.string())) _exit(91);  // not stored
    if (!p.readOnly()) _exit(92);
    if (p.getString("playername") != "Ana") _exit(93);
    if (w.log().errors().size() != 1 || w.log().errors()[0].find("read-only") == std::string::npos) _exit(94);
    p.setInt("Mode", 2);  // kept for the run
    if (p.getInt("Mode") != 2) _exit(95);
    _exit(0);
  }
  int status = 0;
  // Checks made by gtest in the child wouldn't count in the parent, so the child's exit status
  // carries the result.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90 setuid, 91 opened as stored, 92 not read-only, 93 value, 94 log line, 95 memory";
  // Just the store itself: no copy set aside and no companion files left by the reading.
  EXPECT_EQ(filesStartingWith(dir, "preferences.db"), 1);
  fs::permissions(dir / "preferences.db", fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Prefs, AProfilePathTheFileSystemRefusesKeepsValuesInMemory) {
  // Two different limits: one folder name of 300 characters, where file systems commonly stop at
  // 255 bytes, and a whole path of 5000, past Linux's 4096.
  for (const std::string& bad : {(dir / std::string(300, 'p')).string(), std::string(5000, 'q')}) {
    World w(quiet());
    auto& p = w.get<Preferences>();
    EXPECT_FALSE(p.open(bad));
    ASSERT_EQ(w.log().errors().size(), 1u);
    EXPECT_NE(w.log().errors()[0].find("the path"), std::string::npos) << w.log().errors()[0];
    p.setInt("Mode", 2);
    EXPECT_EQ(p.getInt("Mode"), 2);
  }
}

// A full disk, made for this process alone: a file-size limit just above the
// store's own size leaves no room for the shared-memory file a WAL read needs
// (as a full disk does), while the store stays intact.
TEST_F(Prefs, AFullDiskReadsTheStoreReadOnlyInsteadOfPlayingOnDefaults) {
  {
    World w(quiet());
    ASSERT_TRUE(w.get<Preferences>().open(dir.string()));
    w.get<Preferences>().setString("playername", "Ana");
    w.get<Preferences>().setInt("IdBike", 3);
  }
  std::error_code ec;
  // With the companions gone, the child has to create the shared-memory file itself and runs into
  // the limit. The error code keeps an already missing file from throwing.
  fs::remove(dir / "preferences.db-shm", ec);
  fs::remove(dir / "preferences.db-wal", ec);
  const auto size = fs::file_size(dir / "preferences.db");
  // SQLite makes that file 32 KiB at first, so under a limit that large it would fit and nothing
  // would fail.
  ASSERT_LT(size, 24u * 1024) << "the store must be smaller than its shared-memory file for this test";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    // Lowers the soft limit alone; the hard one stays as getrlimit gave it.
    lim.rlim_cur = size;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(90);
    World w(quiet());
    auto& p = w.get<Preferences>();
    p.open(dir.string());
    if (p.getString("playername") != "Ana" || p.getInt("IdBike") != 3) _exit(91);
    if (w.log().errors().size() != 1 || w.log().errors()[0].find("read-only") == std::string::npos) _exit(92);
    p.setString("playername", "Bia");  // kept for the run, written once there is room
    if (p.getString("playername") != "Bia") _exit(93);
    // Leaves without closing the World, so "Bia" is never written and the parent should find
    // "Ana".
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90 setrlimit, 91 played on defaults, 92 log line, 93 memory";
  World w(quiet());
  ASSERT_TRUE(w.get<Preferences>().open(dir.string()));
  EXPECT_EQ(w.get<Preferences>().getString("playername"), "Ana") << "the store is intact";
}
