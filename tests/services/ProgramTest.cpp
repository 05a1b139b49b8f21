// The moto-services program as an operator runs it: --dev brings up the
// services and a coturn child in one command and prints the URL; stopping it
// stops the relay; secrets are made with mode 0600 and never printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "services/server/Server.h"
#include "tests/services/ServicesFixture.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string. The polling loops rely on that, as they may
// look before the child has made its output file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `moto-services --dev` in `dir`, its output in dir/out.txt; gives its pid and URL.
pid_t startDev(const fs::path& dir, std::string& url) {
  // Output left in a folder of the same name could hold an old URL, which the loop below would
  // take for the new one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path out = dir / "out.txt";
  pid_t pid = ::fork();
  // The child must leave by exec or _exit: returning would run the rest of the tests a second time
  // in the copied process.
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(MOTO_SERVICES_BIN, MOTO_SERVICES_BIN, "--dev", "--listen", "127.0.0.1:0", "--data",
            (dir / "data").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The match keeps iterators into `text`, so `text` is declared outside the loop and must stay
  // unchanged until m[1] has been copied out.
  std::smatch m;
  std::string text;
  const std::regex urlLine("--services (http://127\\.0\\.0\\.1:[0-9]+)");
  // Up to 500 looks 20 ms apart, about 10 s.
  for (int i = 0; i < 500 && !std::regex_search(text, m, urlLine); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = slurp(out);
  }
  // Searches again because the loop's last read is not searched once the count runs out. On
  // failure the program's output becomes the message.
  EXPECT_TRUE(std::regex_search(text, m, urlLine)) << text;
  // A failed search leaves `m` empty, so the caller gets an empty URL and its ASSERT ends the
  // test.
  url = m.size() > 1 ? m[1].str() : "";
  return pid;
}

// Ended (a zombie no one reaped yet counts: it runs no more).
bool ended(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists.
  if (::kill(pid, 0) != 0) return true;
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The line reads like "812 (turnserver) Z 1 ...". The name in parentheses may itself hold spaces
  // or parentheses, so the state is found two characters after the last ')'.
  auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool gone(pid_t pid, int waitMs) {
  for (int i = 0; i < waitMs / 20; ++i) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the last sleep, so an end during that sleep still counts.
  return ended(pid);
}

TEST(Program, DevBringsUpServicesAndARelayAndStopsBoth) {
  fs::path dir = fs::temp_directory_path() / ("moto-services-dev-" + std::to_string(::getpid()));
  fs::path out = dir / "out.txt";
  std::string url;
  pid_t pid = startDev(dir, url);
  ASSERT_FALSE(url.empty());

  httplib::Client http(url);
  auto health = http.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto signIn = http.Post("/v1/auth/anonymous", "{}", "application/json");
  ASSERT_TRUE(signIn);
  auto token = nlohmann::json::parse(signIn->body)["accessToken"].get<std::string>();
  auto alloc = http.Post("/v1/allocations", {{"Authorization", "Bearer " + token}}, "{\"maxConnections\":2}",
                         "application/json");
  ASSERT_TRUE(alloc);
  ASSERT_EQ(alloc->status, 201) << alloc->body;
  auto relay = nlohmann::json::parse(alloc->body)["relay"];
  EXPECT_EQ(relay["host"], "127.0.0.1");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(relay["fingerprint"].get<std::string>().rfind("sha-256 ", 0), 0u);

  struct stat st{};
  ASSERT_EQ(::stat((dir / "data/secret").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "data/relay/turnserver.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string secret = slurp(dir / "data/secret");
  // Drops the line end, since a search for the secret with its newline would miss it printed in
  // mid-line. With no newline, find gives npos and the whole text stays.
  secret = secret.substr(0, secret.find('\n'));
  std::string coturnPid = slurp(dir / "data/relay/turnserver.pid");
  ASSERT_FALSE(coturnPid.empty());
  pid_t relayPid = std::atoi(coturnPid.c_str());
  EXPECT_EQ(::kill(relayPid, 0), 0);

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Being killed by SIGTERM would not pass: the program has to handle the signal and exit with 0
  // itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // There is no waiting here: the relay must be gone by the time its parent has exited. An
  // unreaped zombie would still answer kill(0), so it must be reaped as well.
  EXPECT_NE(::kill(relayPid, 0), 0) << "coturn outlived moto-services";
  // Read after the exit, so what was printed during shutdown is searched too.
  EXPECT_EQ(slurp(out).find(secret), std::string::npos) << "the signing secret was printed";
  fs::remove_all(dir);
}

TEST(Program, KillNineOfTheServicesTakesTheRelayWithIt) {
  fs::path dir = fs::temp_directory_path() / ("moto-services-kill-" + std::to_string(::getpid()));
  std::string url;
  pid_t pid = startDev(dir, url);
  ASSERT_FALSE(url.empty());
  pid_t relayPid = std::atoi(slurp(dir / "data/relay/turnserver.pid").c_str());
  // atoi gives 0 for an empty or missing pid file, and kill with pid 0 would signal the test's own
  // process group.
  ASSERT_GT(relayPid, 0);
  ASSERT_EQ(::kill(relayPid, 0), 0);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // coturn is not our child: it is gone once kill(0) fails (its reaper is init).
  bool relayGone = gone(relayPid, 5000);
  // Keeps a failed run from leaving a relay behind on the machine.
  if (!relayGone) ::kill(relayPid, SIGKILL);
  EXPECT_TRUE(relayGone) << "turnserver outlived a kill -9 of moto-services";
  fs::remove_all(dir);
}

// Without --data the store and secrets go to the state folder systemd made for
// the service, else to the user's XDG state folder, never to the working folder.
TEST(Program, TheDataFolderDefaultsToTheStateFolder) {
  fs::path dir = fs::temp_directory_path() / ("moto-services-state-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  struct Case {
    const char* name;
    // The child's entire environment, not additions to it, so variables set for the test run
    // cannot sway the choice of folder.
    std::vector<std::string> env;
    fs::path expected;
  };
  // HOME is set in each case, so the first two also show that STATE_DIRECTORY and XDG_STATE_HOME
  // come before it. The systemd folder is used as it is; the other two get a moto-services
  // subfolder.
  const Case cases[] = {
      {"systemd", {"STATE_DIRECTORY=" + (dir / "s").string(), "HOME=" + (dir / "h").string()}, dir / "s"},
      {"xdg", {"XDG_STATE_HOME=" + (dir / "x").string(), "HOME=" + (dir / "h").string()}, dir / "x/moto-services"},
      {"home", {"HOME=" + (dir / "h").string()}, dir / "h/.local/state/moto-services"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, because the loop ends by removing `dir`.
    fs::create_directories(dir / "cwd");
    fs::path out = dir / "out.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      // Starting in an empty folder lets the later is_empty check catch any file written to a
      // relative path.
      if (::chdir((dir / "cwd").c_str()) != 0) ::_exit(126);
      std::vector<char*> envp;
      for (const auto& e : c.env) envp.push_back(const_cast<char*>(e.c_str()));
      // execle needs a null pointer to end the array. The other pointers refer to strings in
      // `c.env`, which live until the exec replaces the process.
      envp.push_back(nullptr);
      ::execle(MOTO_SERVICES_BIN, MOTO_SERVICES_BIN, "--listen", "127.0.0.1:0", static_cast<char*>(nullptr),
               envp.data());
      ::_exit(127);
    }
    std::string text;
    for (int i = 0; i < 500 && text.find("listening on") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      text = slurp(out);
    }
    EXPECT_NE(text.find("listening on"), std::string::npos) << text;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked after waitpid, so the program has finished with its files.
    EXPECT_TRUE(fs::is_regular_file(c.expected / "secret")) << text;
    EXPECT_TRUE(fs::is_regular_file(c.expected / "services.sqlite")) << text;
    EXPECT_TRUE(fs::is_empty(dir / "cwd")) << "nothing is left in the working folder";
    fs::remove_all(dir);
  }
}

TEST(Program, TheSigningSecretIsMadeOnceWithMode0600AndTheEnvironmentWins) {
  fs::path dir = fs::temp_directory_path() / ("moto-secret-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "secret").string();
  ::unsetenv("MOTO_TEST_SECRET");
  // The variable is unset first because it would win over the file. This call makes the file, and
  // the next must read the same secret back.
  std::string first = moto::services::loadOrCreateSecret(path, "MOTO_TEST_SECRET");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(first.size(), 32u);
  EXPECT_EQ(moto::services::loadOrCreateSecret(path, "MOTO_TEST_SECRET"), first);
  ::setenv("MOTO_TEST_SECRET", "from-the-environment-0123", 1);
  // The variable wins although the file already holds a secret.
  EXPECT_EQ(moto::services::loadOrCreateSecret(path, "MOTO_TEST_SECRET"), "from-the-environment-0123");
  ::unsetenv("MOTO_TEST_SECRET");
  std::ofstream(dir / "short") << "abc\n";
  try {
    // With a null variable name, only the three-character file can supply the secret, and it must
    // be refused by an exception.
    moto::services::loadOrCreateSecret((dir / "short").string(), nullptr);
    ADD_FAILURE() << "a short secret was accepted";
  } catch (const std::exception& e) {
    // The message may end up in a log, so it must not quote the refused secret.
    EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
  }
  fs::remove_all(dir);
}

}  // namespace
