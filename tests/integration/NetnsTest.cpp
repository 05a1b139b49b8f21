// Rooms over real networks: network namespaces made by netns.sh (root only,
// as CI runs; skipped otherwise) hold a "public" network with moto-services
// and coturn, and two homes, each behind its own NAT, one for the host and one
// for a client. Every game World runs in this process, each with its sockets
// in its own namespace: the thread enters a World's namespace before making
// the World and before each of its frames, and sockets and threads keep the
// namespace they were made in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineComponents.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/GameComponents.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/OnlineServices.h"
#include "game/online/ServerPanelManager.h"
#include "game/online/VortaRelay.h"
#include "net/NetworkManager.h"
#include "services/server/Coturn.h"
#include "services/server/Crypto.h"
#include "services/server/Server.h"

using namespace moto;
using namespace moto::game;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Game {
  int ns = -1;
  std::unique_ptr<World> w;
  std::vector<std::string> lines;
  bool said(const std::string& s) const {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.find(s) != std::string::npos; });
  }
  Preferences& prefs() { return w->get<Preferences>(); }
  net::NetworkManager& nm() { return w->get<net::NetworkManager>(); }
  size_t bikes() { return w->findObjectsOfType<fisicaandamoto>().size(); }
};

class Netns : public ::testing::Test {
 protected:
  std::string prefix = "mg" + std::to_string(::getpid());
  int self = -1;
  std::vector<int> opened;
  fs::path dir;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root (CI runs the tests as root)";
    int rc = std::system(script("up").c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "netns.sh cannot run here (see its message above)";
    ASSERT_EQ(rc, 0) << "netns.sh up failed";
    self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    dir = fs::temp_directory_path() / ("moto-netns-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }

  void TearDown() override {
    if (self >= 0) {
      ::setns(self, CLONE_NEWNET);
      ::close(self);
    }
    for (int fd : opened) ::close(fd);
    if (::geteuid() == 0) (void)!std::system(script("down").c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string script(const std::string& command, const std::string& more = "") {
    return std::string(MOTO_NETNS_SCRIPT) + " " + command + " " + prefix + more;
  }

  // This thread's network becomes `name`'s.
  int enter(const std::string& name) {
    int fd = ::open(("/var/run/netns/" + prefix + "-" + name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    opened.push_back(fd);
    EXPECT_EQ(::setns(fd, CLONE_NEWNET), 0) << name;
    return fd;
  }

  std::unique_ptr<Game> game(const std::string& where, const std::string& name, const std::string& services,
                             const std::function<void(World&)>& setup = {}) {
    auto g = std::make_unique<Game>();
    g->ns = enter(where);
    WorldOptions o;
    o.registry = gameRegistry();
    o.consoleLog = false;
    o.logPrefix = name + ": ";
    g->w = std::make_unique<World>(o);
    g->w->log().addSink([p = g.get()](LogLevel, const std::string& l) { p->lines.push_back(l); });
    g->w->get<OnlineServices>().configure(services);
    g->nm().listenPortOverride = 0;
    g->prefs().setString("playername", name);
    if (setup) setup(*g->w);
    ::setns(self, CLONE_NEWNET);
    return g;
  }

  // Frames every game in its own network at 60 a second of real time until
  // `done` or `seconds` have passed.
  bool run(const std::vector<Game*>& games, float seconds, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    auto next = Clock::now();
    while (Clock::now() < end) {
      if (done()) return true;
      for (Game* g : games) {
        ::setns(g->ns, CLONE_NEWNET);
        g->w->frame(1.0f / 60);
      }
      ::setns(self, CLONE_NEWNET);
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(std::max(next, Clock::now()));
    }
    return done();
  }
};

TEST_F(Netns, AHostAndAClientBehindTwoNatsMeetThroughTheServicesAndTheRelayAndRideTogether) {
  // The public network: coturn and the services on 198.51.100.1.
  enter("pub");
  const std::string secret = services::randomHex(16);
  std::string fp = services::makeSelfSignedCertificate((dir / "cert.pem").string(), (dir / "key.pem").string(), "relay");
  services::CoturnOptions co;
  co.listenIp = "198.51.100.1";
  co.allowLoopbackPeers = false;
  co.secret = secret;
  co.certFile = (dir / "cert.pem").string();
  co.keyFile = (dir / "key.pem").string();
  co.dir = dir.string();
  services::CoturnProcess coturn;
  std::string error;
  ASSERT_TRUE(coturn.start(co, error)) << error;
  services::ServerConfig cfg;
  cfg.bindAddress = "198.51.100.1";
  cfg.signingSecret = services::randomHex(16);
  cfg.turnSecret = secret;
  cfg.relays = {{"198.51.100.1", coturn.dtlsPort(), fp}};
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  ASSERT_TRUE(server.start(error)) << error;
  ::setns(self, CLONE_NEWNET);

  auto host = game("homeA", "Ana", server.url());
  auto joiner = game("homeB", "Bia", server.url());
  for (Game* g : {host.get(), joiner.get()}) {
    ::setns(g->ns, CLONE_NEWNET);
    g->w->loadSceneNow("Menu");
  }
  ::setns(self, CLONE_NEWNET);
  ASSERT_TRUE(run({host.get(), joiner.get()}, 15, [&] {
    return host->said("Login anônimo bem-sucedido!") && joiner->said("Login anônimo bem-sucedido!");
  })) << "a player behind NAT could not sign in";

  host->w->find("UI/Side/Online")->getComponent<Button>()->onClick.invoke(*host->w);
  host->w->find("UI/OnlinePanel/RoomName")->getComponent<InputField>()->setText("Sala16");
  ::setns(host->ns, CLONE_NEWNET);
  host->w->find("UI/OnlinePanel/Host")->getComponent<Button>()->onClick.invoke(*host->w);
  ::setns(self, CLONE_NEWNET);
  ASSERT_TRUE(run({host.get(), joiner.get()}, 20, [&] {
    return !host->w->get<OnlineServices>().joinCode.empty() && host->nm().isHost();
  })) << "the host behind NAT could not open a room on the relay";

  ::setns(joiner->ns, CLONE_NEWNET);
  joiner->w->find("UI/Side/Online")->getComponent<Button>()->onClick.invoke(*joiner->w);
  ::setns(self, CLONE_NEWNET);
  ASSERT_TRUE(run({host.get(), joiner.get()}, 15,
                  [&] { return joiner->w->findObjectsOfType<ServerPanelManager>().size() == 1; }));
  ::setns(joiner->ns, CLONE_NEWNET);
  joiner->w->findObjectsOfType<ServerPanelManager>()[0]->Join();
  ::setns(self, CLONE_NEWNET);
  ASSERT_TRUE(run({host.get(), joiner.get()}, 20, [&] { return host->bikes() == 2 && joiner->bikes() == 2; }))
      << "host sees " << host->bikes() << " bikes, the client " << joiner->bikes();
  EXPECT_TRUE(joiner->w->get<OnlineServices>().relay);
  // Riding on: the room holds.
  run({host.get(), joiner.get()}, 5, [] { return false; });
  EXPECT_EQ(host->bikes(), 2u);
  EXPECT_EQ(joiner->bikes(), 2u);
  EXPECT_TRUE(joiner->nm().isConnectedClient()) << joiner->nm().endReason();

  host.reset();
  joiner.reset();
  enter("pub");
  server.stop();
  coturn.stop();
}

TEST_F(Netns, ADirectJoinToAHostBehindNatFailsWithinTheTimeOutAndSaysWhy) {
  auto host = game("homeA", "Ana", "", [](World& w) { w.get<Preferences>().setInt("Mode", 2); });
  ::setns(host->ns, CLONE_NEWNET);
  host->w->loadSceneNow("TestTrack");
  host->w->frame(1.0f / 60);
  ::setns(self, CLONE_NEWNET);
  const int port = host->nm().listeningPort();
  ASSERT_GT(port, 0);
  // The client knows only the host's router's address: nothing there lets it in.
  auto joiner = game("homeB", "Bia", "", [port](World& w) { w.get<DirectJoin>() = {"198.51.100.11", port, true}; });
  ::setns(joiner->ns, CLONE_NEWNET);
  joiner->w->loadSceneNow("TestTrack");
  ::setns(self, CLONE_NEWNET);
  auto t0 = Clock::now();
  ASSERT_TRUE(run({host.get(), joiner.get()}, 20, [&] { return !joiner->nm().endReason().empty(); }))
      << "the client waited past its time-out";
  double waited = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_NE(joiner->nm().endReason().find("could not reach the host at 198.51.100.11"), std::string::npos)
      << joiner->nm().endReason();
  EXPECT_LE(waited, 13.0);
  EXPECT_EQ(host->bikes(), 1u);
}

}  // namespace
