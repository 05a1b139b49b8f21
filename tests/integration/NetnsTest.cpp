// Rooms over real networks: network namespaces made by netns.sh (root only,
// as CI runs; skipped otherwise) hold a "public" network with moto-services
// and coturn, and two homes, each behind its own NAT, one for the host and one
// for a client. Every game World runs in this process, each with its sockets
// in its own namespace: the thread enters a World's namespace before making
// the World and before each of its frames, and sockets and threads keep the
// namespace they were made in.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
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
#include "engine/scene/Pointer.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/GameComponents.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/laelekk.h"
#include "game/online/OnlineServices.h"
#include "game/online/ServerPanelManager.h"
#include "game/online/VortaRelay.h"
#include "game/ui/TextDisplay.h"
#include "net/NetworkManager.h"
#include "net/Transport.h"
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
  fisicaandamoto* bikeOf(net::ClientId owner) {
    for (auto* b : w->findObjectsOfType<fisicaandamoto>())
      if (b->ownerClientId() == owner) return b;
    return nullptr;
  }
  std::vector<std::string> chat() {
    auto* panel = w->findObjectOfType<laelekk>();
    std::vector<std::string> out;
    if (!panel || !panel->scroll || panel->scroll->transform().childCount() == 0) return out;
    for (Transform* line : panel->scroll->transform().child(0)->children())
      out.push_back(displayedText(&line->gameObject()));
    return out;
  }
  void say(const std::string& text) {
    auto* panel = w->findObjectOfType<laelekk>();
    panel->message->getComponent<InputField>()->setText(text);
    panel->MessageSend();
  }
  PointerHandler* gas() { return dynamic_cast<PointerHandler*>(w->find("Forward")->getComponent<butoesdoandroid>()); }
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
    g->nm().settings().listenPortOverride = 0;
    g->prefs().setString("playername", name);
    if (setup) setup(*g->w);
    ::setns(self, CLONE_NEWNET);
    return g;
  }

  // When the frames last started more than 100 ms behind their schedule or
  // 60 ms after the one before, and how many times: this process stalled (a
  // loaded machine), and the frames it missed then run back to back to catch up.
  Clock::time_point lastStall{};
  int stalls = 0;

  // Frames every game in its own network at 60 a second of real time until
  // `done` or `seconds` have passed.
  bool run(const std::vector<Game*>& games, float seconds, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    auto next = Clock::now();
    auto frameAt = Clock::now();
    bool late = false;
    while (Clock::now() < end) {
      const bool wasLate = late;
      // Behind the schedule, or a long wait since the last frame.
      late = Clock::now() - next > std::chrono::milliseconds(100) ||
             Clock::now() - frameAt > std::chrono::milliseconds(60);
      frameAt = Clock::now();
      if (late) lastStall = Clock::now();
      if (late && !wasLate) ++stalls;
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

// The game hosts offline rooms on 127.0.0.1; this host listens on all its
// addresses, as one reachable from other machines would.
class AnyAddress : public net::Transport {
 public:
  explicit AnyAddress(std::unique_ptr<net::Transport> inner) : inner_(std::move(inner)) {}
  bool listen(const std::string&, uint16_t p, int n, std::string& e) override { return inner_->listen("0.0.0.0", p, n, e); }
  bool connect(const std::string& a, uint16_t p, std::string& e) override { return inner_->connect(a, p, e); }
  void send(net::PeerId p, net::Channel c, const std::vector<uint8_t>& d) override { inner_->send(p, c, d); }
  void flush() override { inner_->flush(); }
  bool poll(net::TransportEvent& ev) override { return inner_->poll(ev); }
  void disconnect(net::PeerId p) override { inner_->disconnect(p); }
  void drop(net::PeerId p) override { inner_->drop(p); }
  std::string peerAddress(net::PeerId p) const override { return inner_->peerAddress(p); }
  void close() override { inner_->close(); }
  uint16_t port() const override { return inner_->port(); }
  uint64_t bytesSent() const override { return inner_->bytesSent(); }
  uint64_t bytesReceived() const override { return inner_->bytesReceived(); }
  uint64_t datagramsSent() const override { return inner_->datagramsSent(); }
  uint64_t datagramsReceived() const override { return inner_->datagramsReceived(); }
  void setTimeoutMs(uint32_t ms) override { inner_->setTimeoutMs(ms); }
  std::string failure() const override { return inner_->failure(); }

 private:
  std::unique_ptr<net::Transport> inner_;
};

// A room on the test track: the host on the public network, reachable; the
// client at home B behind its NAT, joining it directly.
class DirectRoom : public Netns {
 protected:
  std::unique_ptr<Game> host, joiner;
  void meet() {
    host = game("pub", "Ana", "", [](World& w) {
      w.get<Preferences>().setInt("Mode", 2);
      w.get<net::NetworkManager>().setTransport(std::make_unique<AnyAddress>(net::makeEnetTransport()));
    });
    ::setns(host->ns, CLONE_NEWNET);
    host->w->loadSceneNow("TestTrack");
    host->w->frame(1.0f / 60);
    ::setns(self, CLONE_NEWNET);
    const int port = host->nm().listeningPort();
    ASSERT_GT(port, 0);
    joiner = game("homeB", "Bia", "", [port](World& w) { w.get<DirectJoin>() = {"198.51.100.1", port, true}; });
    ::setns(joiner->ns, CLONE_NEWNET);
    joiner->w->loadSceneNow("TestTrack");
    ::setns(self, CLONE_NEWNET);
    ASSERT_TRUE(run({host.get(), joiner.get()}, 30, [&] { return host->bikes() == 2 && joiner->bikes() == 2; }))
        << "host sees " << host->bikes() << " bikes, the client " << joiner->bikes() << "; "
        << joiner->nm().endReason();
  }
  void TearDown() override {
    host.reset();
    joiner.reset();
    Netns::TearDown();
  }
};

TEST_F(DirectRoom, OverALossyJitteryLinkTheRoomHoldsTwoMinutesWithChatInOrderAndNoJumps) {
  ASSERT_EQ(std::system(script("impair", " B 100+50 10").c_str()), 0);
  meet();
  if (HasFatalFailure()) return;
  std::vector<std::string> said;
  float worstJump = 0, fastest = 0;
  int disconnectedAt = -1, frame = 0, ownJumpFrame = -1000, measured = 0, unjudged = 0;
  const int stallsBefore = stalls;
  auto* seen = joiner->bikeOf(0);  // the host's bike as the client shows it
  auto* own = host->bikeOf(0);
  ASSERT_TRUE(seen && own);
  Vector3 lastSeen = seen->transform().position(), lastOwn = own->transform().position();
  bool gas = true;
  host->gas()->onPointerDown({7, {}});
  run({host.get(), joiner.get()}, 120, [&] {
    ++frame;
    if (gas && (own->speed() >= 20.0f || frame > 20 * 60)) {
      host->gas()->onPointerUp({7, {}});
      gas = false;
    }
    if (frame % 150 == 0 && said.size() < 45) {
      said.push_back("line " + std::to_string(said.size()));
      ::setns(joiner->ns, CLONE_NEWNET);
      joiner->say(said.back());
      ::setns(self, CLONE_NEWNET);
    }
    if (!joiner->nm().isConnectedClient() && disconnectedAt < 0) disconnectedAt = frame;
    seen = joiner->bikeOf(0);
    own = host->bikeOf(0);
    if (!seen || !own) return true;
    Vector3 p = seen->transform().position(), q = own->transform().position();
    // A respawn moves the bike itself: its copy may follow in one step.
    if ((q - lastOwn).magnitude() > 1.5f) ownJumpFrame = frame;
    // A test process the loaded machine starves for a while, not the link,
    // holds the host's states back for as long: those made in the catch-up
    // that follows reach the client together a link delay later, so its copy
    // runs out of states, stops and then catches up in one step (a 0.4 s
    // stall shows a jump of over 2 m at 20 m/s); a player's game gets its
    // frames. The second after a stall is left out; every frame paced in real
    // time is judged.
    const bool paced = Clock::now() - lastStall > std::chrono::seconds(1);
    if (frame - ownJumpFrame > 60 && paced) {
      worstJump = std::max(worstJump, (p - lastSeen).magnitude());
      ++measured;
    } else if (frame - ownJumpFrame > 60) {
      ++unjudged;
    }
    lastSeen = p;
    lastOwn = q;
    fastest = std::max(fastest, own->speed());
    return false;
  });
  run({host.get(), joiner.get()}, 3, [] { return false; });
  std::printf("over 100+-50 ms and 10 %% loss each way: worst shown jump of the host's bike %.2f m at up to %.1f m/s"
              " (%d frames measured, %d left out after %d stalls of the test process)\n",
              worstJump, fastest, measured, unjudged, stalls - stallsBefore);
  EXPECT_GT(measured, frame / 2) << "the machine starved the test too often to tell";
  EXPECT_EQ(disconnectedAt, -1) << joiner->nm().endReason();
  ASSERT_TRUE(seen && own) << "a bike went";
  EXPECT_GE(fastest, 15.0f) << "the host's bike was moving";
  EXPECT_LT(worstJump, 1.5f);
  std::vector<std::string> expected;
  for (auto& t : said) expected.push_back("Bia: " + t);
  EXPECT_EQ(host->chat(), expected);
  EXPECT_EQ(joiner->chat(), expected);
}

TEST_F(DirectRoom, ALinkCutForFiveSecondsComesBackAndOneCutForTwentyEndsBothSidesInTime) {
  meet();
  if (HasFatalFailure()) return;
  ASSERT_EQ(std::system(script("cut", " B").c_str()), 0);
  run({host.get(), joiner.get()}, 5, [] { return false; });
  ASSERT_EQ(std::system(script("restore", " B").c_str()), 0);
  bool stayed = true;
  run({host.get(), joiner.get()}, 4, [&] {
    stayed = stayed && joiner->nm().isConnectedClient();
    return false;
  });
  EXPECT_TRUE(stayed) << joiner->nm().endReason();
  EXPECT_FALSE(joiner->said("The connection to the host was lost"));
  EXPECT_EQ(host->bikes(), 2u) << "the client is still in the same room";
  EXPECT_EQ(joiner->bikes(), 2u);

  ASSERT_EQ(std::system(script("cut", " B").c_str()), 0);
  auto t0 = Clock::now();
  double clientTold = -1, hostTold = -1;
  run({host.get(), joiner.get()}, 20, [&] {
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (clientTold < 0 && joiner->said("The connection to the host was lost")) clientTold = t;
    if (hostTold < 0 && host->said("Client 1 left")) hostTold = t;
    return clientTold >= 0 && hostTold >= 0;
  });
  (void)!std::system(script("restore", " B").c_str());
  std::printf("a 20 s cut: the client told after %.1f s, the host after %.1f s\n", clientTold, hostTold);
  // The documented time-out is 10 s of silence; a frame or two of slack.
  EXPECT_GE(clientTold, 9.0);
  EXPECT_LE(clientTold, 11.0);
  EXPECT_GE(hostTold, 9.0);
  EXPECT_LE(hostTold, 11.0);
  EXPECT_EQ(host->bikes(), 1u) << "the client's bike left with it";
  EXPECT_FALSE(joiner->nm().isConnectedClient());
}

// The services and coturn on the public network, a host at home A and a
// client at home B, each behind its NAT, in one room through the relay.
class RelayRoom : public Netns {
 protected:
  services::CoturnProcess coturn;
  std::unique_ptr<services::ServicesServer> server;
  std::unique_ptr<Game> host, joiner;

  void meet() {
    enter("pub");
    const std::string secret = services::randomHex(16);
    std::string fp =
        services::makeSelfSignedCertificate((dir / "cert.pem").string(), (dir / "key.pem").string(), "relay");
    services::CoturnOptions co;
    co.listenIp = "198.51.100.1";
    co.allowLoopbackPeers = false;
    co.secret = secret;
    co.certFile = (dir / "cert.pem").string();
    co.keyFile = (dir / "key.pem").string();
    co.dir = dir.string();
    std::string error;
    ASSERT_TRUE(coturn.start(co, error)) << error;
    services::ServerConfig cfg;
    cfg.bindAddress = "198.51.100.1";
    cfg.signingSecret = services::randomHex(16);
    cfg.turnSecret = secret;
    cfg.relays = {{"198.51.100.1", coturn.dtlsPort(), fp}};
    cfg.relayCheckIntervalMs = 1000;
    server = std::make_unique<services::ServicesServer>(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
    ASSERT_TRUE(server->start(error)) << error;
    ::setns(self, CLONE_NEWNET);

    host = game("homeA", "Ana", server->url());
    joiner = game("homeB", "Bia", server->url());
    for (Game* g : {host.get(), joiner.get()}) {
      ::setns(g->ns, CLONE_NEWNET);
      g->w->loadSceneNow("Menu");
    }
    ::setns(self, CLONE_NEWNET);
    ASSERT_TRUE(run({host.get(), joiner.get()}, 15, [&] {
      return host->said("Login anônimo bem-sucedido!") && joiner->said("Login anônimo bem-sucedido!");
    })) << "a player behind NAT could not sign in";

    ::setns(host->ns, CLONE_NEWNET);
    host->w->find("UI/Side/Online")->getComponent<Button>()->onClick.invoke(*host->w);
    host->w->find("UI/OnlinePanel/RoomName")->getComponent<InputField>()->setText("Sala16");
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
  }

  void TearDown() override {
    host.reset();
    joiner.reset();
    if (self >= 0) enter("pub");
    server.reset();
    coturn.stop();
    Netns::TearDown();
  }
};

TEST_F(RelayRoom, AHostAndAClientBehindTwoNatsMeetThroughTheServicesAndTheRelayAndRideTogether) {
  meet();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(joiner->w->get<OnlineServices>().relay);
  // Riding on: the room holds.
  run({host.get(), joiner.get()}, 5, [] { return false; });
  EXPECT_EQ(host->bikes(), 2u);
  EXPECT_EQ(joiner->bikes(), 2u);
  EXPECT_TRUE(joiner->nm().isConnectedClient()) << joiner->nm().endReason();
}

TEST_F(RelayRoom, WhenTheRelayDiesBothSidesAreToldAndTheServicesStopHandingItOut) {
  meet();
  if (HasFatalFailure()) return;
  ::kill(coturn.pid(), SIGKILL);
  auto t0 = Clock::now();
  double hostTold = -1, clientTold = -1;
  run({host.get(), joiner.get()}, 25, [&] {
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (hostTold < 0 && !host->nm().isListening()) hostTold = t;
    if (clientTold < 0 && !joiner->nm().isListening()) clientTold = t;
    return hostTold >= 0 && clientTold >= 0;
  });
  std::printf("the relay killed: the host's session ended after %.1f s (%s), the client's after %.1f s (%s)\n",
              hostTold, host->nm().endReason().c_str(), clientTold, joiner->nm().endReason().c_str());
  EXPECT_GE(hostTold, 0) << "the host stayed hosting on a dead relay";
  EXPECT_GE(clientTold, 0) << "the client stayed in a room on a dead relay";
  EXPECT_LE(hostTold, 12.0);
  EXPECT_LE(clientTold, 12.0);
  EXPECT_FALSE(host->nm().endReason().empty());
  EXPECT_FALSE(joiner->nm().endReason().empty());
  // The services saw it too: no new room goes to it.
  enter("pub");
  httplib::Client http(server->url());
  std::string health;
  for (int i = 0; i < 100 && health.find("\"up\":false") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto r = http.Get("/healthz");
    health = r ? r->body : "";
  }
  ::setns(self, CLONE_NEWNET);
  EXPECT_NE(health.find("\"up\":false"), std::string::npos) << health;
}

TEST_F(Netns, ADirectJoinToAHostBehindNatFailsWithinTheTimeOutAndSaysWhy) {
  auto host = game("homeA", "Ana", "", [](World& w) {
    w.get<Preferences>().setInt("Mode", 2);
    w.get<net::NetworkManager>().setTransport(std::make_unique<AnyAddress>(net::makeEnetTransport()));
  });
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
