#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {
struct Prefs : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-prefs-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Prefs() { fs::remove_all(dir); }
  ~Prefs() override { fs::remove_all(dir); }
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
  EXPECT_EQ(p.getInt("jm", 1), 1);
  EXPECT_FALSE(p.hasKey("jm"));
  p.setInt("jm", 0);
  p.setFloat("RenderDistance", 250.5f);
  p.setString("playername", "");
  EXPECT_TRUE(p.hasKey("playername"));
  EXPECT_EQ(p.getString("playername", "Guest"), "");  // present but empty is not absent
  EXPECT_EQ(p.getInt("jm", 1), 0);
  EXPECT_FLOAT_EQ(p.getFloat("RenderDistance", 1000), 250.5f);
  EXPECT_EQ(p.getInt("RenderDistance", 7), 7);  // another type reads as the default
  // Keys and texts that look like SQL are just data.
  p.setString("x'); DROP TABLE prefs; --", "Robert'); DROP TABLE prefs; --");
  p.deleteKey("jm");
  EXPECT_FALSE(p.hasKey("jm"));

  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_FALSE(q.hasKey("jm"));
  EXPECT_FLOAT_EQ(q.getFloat("RenderDistance"), 250.5f);
  EXPECT_EQ(q.getString("x'); DROP TABLE prefs; --"), "Robert'); DROP TABLE prefs; --");
}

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
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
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
    std::ofstream f(dir / "preferences.db", std::ios::binary);
    std::string junk(8192, '\x5a');
    f << "not a database at all" << junk;
  }
  World w(quiet());
  auto& p = w.get<Preferences>();
  EXPECT_TRUE(p.open(dir.string()));
  EXPECT_TRUE(p.persistent());
  ASSERT_EQ(w.log().errors().size(), 1u);
  EXPECT_NE(w.log().errors()[0].find("damaged"), std::string::npos);
  int aside = 0;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find("preferences.db.damaged-") == 0) ++aside;
  EXPECT_EQ(aside, 1);
  p.setInt("Mode", 2);
  World again(quiet());
  auto& q = again.get<Preferences>();
  ASSERT_TRUE(q.open(dir.string()));
  EXPECT_EQ(q.getInt("Mode"), 2);
  EXPECT_TRUE(again.log().errors().empty());
}

TEST_F(Prefs, AnUnusableFolderKeepsValuesInMemory) {
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "x";
  World w(quiet());
  auto& p = w.get<Preferences>();
  EXPECT_FALSE(p.open((dir / "file" / "sub").string()));
  EXPECT_FALSE(w.log().errors().empty());
  p.setInt("Mode", 2);
  EXPECT_EQ(p.getInt("Mode"), 2);
}
