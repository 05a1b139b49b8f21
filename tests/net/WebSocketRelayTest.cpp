// The WebSocket transport through a real moto-services' WebSocket relay on a
// free loopback port: a host's room carries its players' messages both ways
// on both channels, each to its own player; the relay admits no one the TURN
// relay would refuse; a room ends with its allocation, its host, and a
// player leaves when the host removes it from the lobby.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "net/WebSocketTransport.h"
#include "services/client/ServicesClient.h"
#include "services/server/Crypto.h"
#include "services/server/Server.h"

using namespace moto;
using namespace moto::net;

namespace {

using Type = TransportEvent::Type;

struct Services {
  std::filesystem::path dir;
  std::unique_ptr<services::ServicesServer> server;
  std::mutex m;
  std::deque<std::function<void()>> queue;

  Services() {
    static int n = 0;
    dir = std::filesystem::temp_directory_path() / ("moto-wsrelay-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::create_directories(dir);
    services::ServerConfig cfg;
    cfg.signingSecret = services::randomHex(16);
    cfg.turnSecret = services::randomHex(16);
    // Allocations need a TURN node; these tests never use it, so it is not checked.
    cfg.relays = {{"127.0.0.1", 9, ""}};
    cfg.relayCheckIntervalMs = 0;
    cfg.webSocketPort = 0;
    cfg.webSocketRecheckMs = 200;
    server = std::make_unique<services::ServicesServer>(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
    std::string error;
    EXPECT_TRUE(server->start(error)) << error;
  }
  ~Services() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::unique_ptr<services::ServicesClient> client() {
    return std::make_unique<services::ServicesClient>(server->url(), [this](std::function<void()> fn) {
      std::lock_guard lock(m);
      queue.push_back(std::move(fn));
    });
  }

  template <class T>
  T await(Async<T> a) {
    for (int i = 0; i < 5000 && !a.done(); ++i) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(m);
        now.swap(queue);
      }
      for (auto& fn : now) fn();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(a.done());
    return a.get();
  }
};

struct End {
  std::unique_ptr<Transport> t;
  std::vector<TransportEvent> events;
  std::string failed;
  bool ready = false;

  bool has(Type type, PeerId peer) const {
    return std::any_of(events.begin(), events.end(), [&](auto& e) { return e.type == type && e.peer == peer; });
  }
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (auto& e : events)
      if (e.type == Type::Data) out.push_back(std::to_string(int(e.channel)) + ":" + std::string(e.data.begin(), e.data.end()));
    return out;
  }
};

// Polls every end until `done` holds, or 10 s (a loaded machine is slow to get there).
bool pump(std::initializer_list<End*> ends, const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    for (End* e : ends) {
      TransportEvent ev;
      while (e->t && e->t->poll(ev)) e->events.push_back(std::move(ev));
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

WebSocketSettings settingsFor(End& end, const std::string& url, const std::string& token) {
  WebSocketSettings s;
  s.url = url;
  s.accessToken = token;
  s.setupTimeoutMs = 8000;
  s.onReady = [&end] { end.ready = true; };
  s.onFailed = [&end](const std::string& m) { end.failed = m; };
  return s;
}

// A signed-in host with an allocation and a lobby, its players in the lobby.
struct Room {
  Services& svc;
  std::unique_ptr<services::ServicesClient> hostSvc;
  services::Allocation alloc;
  services::Lobby lobby;
  End host;

  explicit Room(Services& s) : svc(s), hostSvc(s.client()) {
    svc.await(hostSvc->signInAnonymously());
    alloc = svc.await(hostSvc->createAllocation(4));
    lobby = svc.await(hostSvc->createLobby("Sala", 4, {}));
    EXPECT_FALSE(alloc.webSocketUrl.empty());
    auto hs = settingsFor(host, alloc.webSocketUrl, hostSvc->accessToken());
    hs.allocationId = alloc.allocationId;
    host.t = makeWebSocketTransport(hs);
    std::string error;
    EXPECT_TRUE(host.t->listen("", 0, 4, error)) << error;
    EXPECT_TRUE(pump({&host}, [&] { return host.ready || !host.failed.empty(); }));
    EXPECT_TRUE(host.ready) << host.failed;
  }

  // A player that joined the lobby and asks the services how to reach the host.
  std::unique_ptr<services::ServicesClient> player(End& end) {
    auto c = svc.client();
    svc.await(c->signInAnonymously());
    svc.await(c->joinLobbyById(lobby.id));
    services::JoinAllocation join = svc.await(c->joinAllocation(alloc.joinCode));
    EXPECT_EQ(join.webSocketUrl, alloc.webSocketUrl);
    EXPECT_EQ(join.hostRelayedHost, "");  // this host is on the WebSocket relay only
    auto ps = settingsFor(end, join.webSocketUrl, c->accessToken());
    ps.joinCode = alloc.joinCode;
    end.t = makeWebSocketTransport(ps);
    std::string error;
    EXPECT_TRUE(end.t->connect("", 0, error)) << error;
    return c;
  }
};

TEST(WebSocketRelay, AHostsRoomCarriesEachPlayersMessagesBothWaysOnBothChannels) {
  Services svc;
  Room room(svc);
  End ana, bia;
  auto anaSvc = room.player(ana);
  auto biaSvc = room.player(bia);
  ASSERT_TRUE(pump({&room.host, &ana, &bia}, [&] {
    return ana.has(Type::Connected, 0) && bia.has(Type::Connected, 0) &&
           std::count_if(room.host.events.begin(), room.host.events.end(), [](auto& e) { return e.type == Type::Connected; }) == 2;
  })) << ana.failed << bia.failed;
  PeerId anaAtHost = room.host.events[0].peer, biaAtHost = room.host.events[1].peer;
  ASSERT_NE(anaAtHost, biaAtHost);

  room.host.t->send(anaAtHost, Channel::Reliable, bytes("para ana"));
  room.host.t->send(biaAtHost, Channel::Unreliable, bytes("para bia"));
  ana.t->send(0, Channel::Reliable, bytes("de ana"));
  bia.t->send(0, Channel::Unreliable, bytes("de bia"));
  ASSERT_TRUE(pump({&room.host, &ana, &bia}, [&] {
    return ana.received().size() == 1 && bia.received().size() == 1 && room.host.received().size() == 2;
  }));
  EXPECT_EQ(ana.received(), std::vector<std::string>{"0:para ana"});
  EXPECT_EQ(bia.received(), std::vector<std::string>{"1:para bia"});
  std::map<PeerId, std::string> atHost;
  for (auto& e : room.host.events)
    if (e.type == Type::Data) atHost[e.peer] = std::to_string(int(e.channel)) + ":" + std::string(e.data.begin(), e.data.end());
  EXPECT_EQ(atHost[anaAtHost], "0:de ana");
  EXPECT_EQ(atHost[biaAtHost], "1:de bia");
  EXPECT_GT(room.host.t->bytesReceived(), 0u);

  // A player leaving is said to the host; the host closing one player leaves the other.
  ana.t->disconnect(0);
  ASSERT_TRUE(pump({&room.host, &ana, &bia}, [&] { return room.host.has(Type::Disconnected, anaAtHost); }));
  room.host.t->disconnect(biaAtHost);
  ASSERT_TRUE(pump({&room.host, &ana, &bia}, [&] { return bia.has(Type::Disconnected, 0) && room.host.has(Type::Disconnected, biaAtHost); }));
  EXPECT_EQ(room.host.t->failure(), "");
}

TEST(WebSocketRelay, AdmitsNoOneTheTurnRelayWouldRefuse) {
  Services svc;
  Room room(svc);
  auto stranger = svc.client();  // signed in, never in the host's lobby
  svc.await(stranger->signInAnonymously());
  auto member = svc.client();
  svc.await(member->signInAnonymously());
  svc.await(member->joinLobbyById(room.lobby.id));

  struct Case {
    const char* what;
    std::string token, allocationId, joinCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a forged token", "abc.def", "", room.alloc.joinCode, "the access token is not valid"},
      {"no token", "", "", room.alloc.joinCode, "sign in first"},
      {"a player outside the host's lobby", stranger->accessToken(), "", room.alloc.joinCode, "no live allocation has that join code"},
      {"a wrong join code", member->accessToken(), "", "ZZZZZZ", "no live allocation has that join code"},
      {"a player posing as the host", member->accessToken(), room.alloc.allocationId, "", "only the allocation's host"},
      {"the host a second time", room.hostSvc->accessToken(), room.alloc.allocationId, "", "already on the WebSocket relay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    End end;
    auto s = settingsFor(end, room.alloc.webSocketUrl, c.token);
    s.allocationId = c.allocationId;
    s.joinCode = c.joinCode;
    end.t = makeWebSocketTransport(s);
    std::string error;
    bool asHost = !c.allocationId.empty();
    ASSERT_TRUE(asHost ? end.t->listen("", 0, 4, error) : end.t->connect("", 0, error)) << error;
    ASSERT_TRUE(pump({&end, &room.host}, [&] { return !end.failed.empty(); }));
    EXPECT_NE(end.failed.find(c.says), std::string::npos) << end.failed;
    EXPECT_NE(end.t->failure(), "");
    EXPECT_FALSE(end.ready);
    // A player refused meets what an unreachable host looks like, and is never connected.
    if (!asHost) {
      EXPECT_FALSE(end.has(Type::Connected, 0));
    }
  }
  // None of them reached the host.
  EXPECT_TRUE(std::none_of(room.host.events.begin(), room.host.events.end(), [](auto& e) { return e.type == Type::Connected; }));
}

TEST(WebSocketRelay, ARoomEndsWithItsAllocationOrItsHostAndAPlayerWithItsPlaceInTheLobby) {
  Services svc;
  {
    // The host removing a player from the lobby closes that player's socket.
    Room room(svc);
    End ana;
    auto anaSvc = room.player(ana);
    ASSERT_TRUE(pump({&room.host, &ana}, [&] { return ana.has(Type::Connected, 0); })) << ana.failed;
    svc.await(room.hostSvc->removePlayer(room.lobby.id, anaSvc->playerId()));
    ASSERT_TRUE(pump({&room.host, &ana}, [&] { return ana.has(Type::Disconnected, 0); }));
    EXPECT_NE(ana.failed.find("no longer admitted"), std::string::npos) << ana.failed;

    // The allocation ending ends the room: the host's socket closes, and with it the room's.
    End bia;
    auto biaSvc = room.player(bia);
    ASSERT_TRUE(pump({&room.host, &bia}, [&] { return bia.has(Type::Connected, 0); })) << bia.failed;
    svc.await(room.hostSvc->deleteAllocation(room.alloc.allocationId));
    ASSERT_TRUE(pump({&room.host, &bia}, [&] { return !room.host.failed.empty() && bia.has(Type::Disconnected, 0); }));
    EXPECT_NE(room.host.t->failure().find("the room has ended"), std::string::npos) << room.host.t->failure();
  }
  {
    // A host that goes is an ordinary end for its players, not a relay failure.
    Room room(svc);
    End caio;
    auto caioSvc = room.player(caio);
    ASSERT_TRUE(pump({&room.host, &caio}, [&] { return caio.has(Type::Connected, 0); })) << caio.failed;
    room.host.t.reset();
    ASSERT_TRUE(pump({&caio}, [&] { return caio.has(Type::Disconnected, 0); }));
    EXPECT_EQ(caio.t->failure(), "");
  }
}

}  // namespace
