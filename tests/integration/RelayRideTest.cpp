// A host World and two client Worlds riding together through a real coturn
// relay over DTLS, with the allocation, the join code and the credentials from
// a real moto-services; then the host leaves. And a room with a player on each
// of the host's ways in: the DTLS relay and the services' WebSocket relay.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "net/RelayTransport.h"
#include "net/WebSocketTransport.h"
#include "services/client/ServicesClient.h"
#include "services/server/Server.h"
#include "tests/integration/PeersFixture.h"
#include "tests/net/RelayFixture.h"

using namespace moto;
using namespace moto::peertest;

namespace {

// Service completions, run on this test's thread when it asks.
struct MainQueue {
  // Guards q, which services clients may fill from another thread while the test drains it.
  std::mutex m;
  std::deque<std::function<void()>> q;
  void post(std::function<void()> fn) {
    // Takes the lock only for the push; fn itself runs later, in drain.
    std::lock_guard lock(m);
    q.push_back(std::move(fn));
  }
  void drain() {
    // Completions are swapped out under the lock and run after it is released. One that posts
    // again would otherwise block on the mutex its own thread holds; as it is, the new one waits
    // in q for the next drain.
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(m);
      now.swap(q);
    }
    for (auto& fn : now) fn();
  }
};

// Waits for a service call without blocking the thread: completions posted to the queue run in
// drain, and the Worlds keep stepping so that live sessions are served meanwhile. It gives up
// after 1000 passes of at least 2 ms each, so no sooner than two seconds. With no Worlds yet, as
// in the first sign-in, frame does nothing.
template <class T>
T await(MainQueue& main, Peers& peers, Async<T> a) {
  for (int i = 0; i < 1000 && !a.done(); ++i) {
    main.drain();
    peers.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(a.done());
  return a.get();
}

// Steps the Worlds at about their own pace, since the relay works in real time, until `done`
// holds or `seconds` have gone by: generous limits, as a loaded machine is slow to get there.
bool runRealtime(Peers& s, MainQueue& main, float seconds, const std::function<bool()>& done) {
  // The limit is wall-clock time, not game time: each pass advances every World by dt, however
  // long the frame and the sleep really took.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    main.drain();
    s.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  // Checks once more, so a condition met by the very last frame still counts.
  return done();
}

// Fills in what host and client have in common: the relay node, its fingerprint and the
// credentials. peerHost and peerPort stay at their defaults; the client setups add them from the
// join allocation.
net::RelaySettings fromServices(const services::RelayNodeInfo& node, const services::RelayCredentials& c) {
  net::RelaySettings s;
  s.serverHost = node.host;
  s.serverPort = uint16_t(node.port);
  s.username = c.username;
  s.password = c.password;
  s.fingerprint = node.fingerprint;
  return s;
}

TEST(RelayRide, HostAndTwoClientsRideTogetherThroughTheRelayAndTheHostLeaving) {
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  // The process id keeps test runs going on at the same time out of each other's database.
  auto dir = std::filesystem::temp_directory_path() / ("moto-relayride-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  // The services and the relay have to hold the same secret, so that the relay accepts the
  // credentials the services hand out.
  cfg.turnSecret = relay.secret;
  cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  MainQueue main;
  // Holds main by reference. The queue is declared before the services clients and so is destroyed
  // after them.
  auto post = [&main](std::function<void()> fn) { main.post(std::move(fn)); };
  services::ServicesClient hostSvc(server.url(), post), bia(server.url(), post), caio(server.url(), post);
  Peers s;
  await(main, s, hostSvc.signInAnonymously());
  services::Allocation alloc = await(main, s, hostSvc.createAllocation(3));
  // The join code admits the lobby's players only.
  services::Lobby lobby = await(main, s, hostSvc.createLobby("Sala", 3, {}));

  // Written by onRelayReady, which can fire after host() and its setup lambda have returned, so
  // these are locals of the test. The host is assigned before the port, and a port of 0 means not
  // ready yet.
  std::string relayedHost;
  uint16_t relayedPort = 0;
  World& host = s.host("Ana", {}, [&](World& w) {
    auto rs = fromServices(alloc.relay, alloc.credentials);
    rs.onRelayReady = [&](const std::string& h, uint16_t p) {
      relayedHost = h;
      relayedPort = p;
    };
    // Done in setup because make runs it before the scene loads, so the transport is in place from
    // the first frame.
    w.get<net::NetworkManager>().setTransport(net::makeRelayTransport(rs));
  });
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return relayedPort != 0; })) << "the host's relay did not come up";
  // Has to come before any joinAllocation: the clients get the host's relayed address from the
  // services, not from the host's World.
  await(main, s, hostSvc.reportRelayedAddress(alloc.allocationId, relayedHost, relayedPort));

  std::vector<World*> clients;
  for (auto [name, svc] : {std::pair<std::string, services::ServicesClient*>{"Bia", &bia}, {"Caio", &caio}}) {
    await(main, s, svc->signInAnonymously());
    // Joining the lobby comes first, since the join code is refused to players outside it.
    await(main, s, svc->joinLobbyById(lobby.id));
    services::JoinAllocation join = await(main, s, svc->joinAllocation(alloc.joinCode));
    EXPECT_EQ(join.hostRelayedPort, relayedPort);
    // The stored pointers stay good as more clients join: s.worlds holds unique_ptrs, so growing
    // it moves the pointers and not the Worlds. Capturing join by reference is fine too, as setup
    // has finished when client() returns.
    clients.push_back(&s.client(name, {}, [&](World& w) {
      auto rs = fromServices(join.relay, join.credentials);
      rs.peerHost = join.hostRelayedHost;
      rs.peerPort = uint16_t(join.hostRelayedPort);
      w.get<net::NetworkManager>().setTransport(net::makeRelayTransport(rs));
    }));
  }
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return s.everyoneSeesBikes(3); }));
  // Copies are shown a little behind their owners: on a busy machine the bikes
  // may still be settling after the spawn, so wait until every copy has caught up.
  auto copiesAgree = [&] {
    // For each id, the bike in the World at that index is the yardstick for the copies in all
    // three Worlds. That makes nine comparisons, three of them of a bike with itself, at distance
    // 0.
    for (net::ClientId id : {0, 1, 2}) {
      auto* mine = Peers::bikeOf(*s.worlds[id], id);
      for (auto& w : s.worlds) {
        auto* copy = Peers::bikeOf(*w, id);
        // bikeOf gives null while a World has no such bike, which counts as not settled yet.
        if (!mine || !copy || (copy->transform().position() - mine->transform().position()).magnitude() >= 0.1f)
          return false;
      }
    }
    return true;
  };
  // The condition never holds, so this simply rides for a full second.
  runRealtime(s, main, 1.0f, [] { return false; });
  // The result is dropped on purpose: if time runs out, the checks below report which distance is
  // too large.
  runRealtime(s, main, 20, copiesAgree);
  for (net::ClientId id : {0, 1, 2}) {
    auto* mine = Peers::bikeOf(*s.worlds[id], id);
    for (auto& w : s.worlds) {
      auto* copy = Peers::bikeOf(*w, id);
      ASSERT_TRUE(mine && copy);
      EXPECT_LT((copy->transform().position() - mine->transform().position()).magnitude(), 0.1f);
    }
  }
  // The host counts as a client of its own: Ana, Bia and Caio make 3.
  EXPECT_EQ(Peers::nm(host).connectedClients().size(), 3u);

  // The host leaves: both clients' sessions end.
  s.remove(host);
  // The host reference dangles once its World is removed, so only the clients' pointers are used
  // from here on.
  EXPECT_TRUE(runRealtime(s, main, 20, [&] {
    return std::none_of(clients.begin(), clients.end(), [](World* w) { return Peers::nm(*w).isListening(); });
  }));
  // The server is stopped before its directory, which holds the SQLite file, is deleted.
  server.stop();
  std::filesystem::remove_all(dir);
}

// Sets up the same relayed session with one client, then stops coturn under it while both Worlds
// and the services keep running. Neither peer leaves by itself, so the end reason has to come from
// losing the relay.
TEST(RelayRide, WhenTheRelayDiesHostAndClientAreToldSoAndGoBack) {
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  auto dir = std::filesystem::temp_directory_path() / ("moto-relaydeath-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  cfg.turnSecret = relay.secret;
  cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  MainQueue main;
  auto post = [&main](std::function<void()> fn) { main.post(std::move(fn)); };
  services::ServicesClient hostSvc(server.url(), post), bia(server.url(), post);
  Peers s;
  await(main, s, hostSvc.signInAnonymously());
  services::Allocation alloc = await(main, s, hostSvc.createAllocation(2));
  services::Lobby lobby = await(main, s, hostSvc.createLobby("Sala", 2, {}));
  std::string relayedHost;
  uint16_t relayedPort = 0;
  World& host = s.host("Ana", {}, [&](World& w) {
    auto rs = fromServices(alloc.relay, alloc.credentials);
    rs.onRelayReady = [&](const std::string& h, uint16_t p) {
      relayedHost = h;
      relayedPort = p;
    };
    w.get<net::NetworkManager>().setTransport(net::makeRelayTransport(rs));
  });
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return relayedPort != 0; }));
  // Reported before Bia asks to join, since her join allocation carries this address.
  await(main, s, hostSvc.reportRelayedAddress(alloc.allocationId, relayedHost, relayedPort));
  await(main, s, bia.signInAnonymously());
  await(main, s, bia.joinLobbyById(lobby.id));
  services::JoinAllocation join = await(main, s, bia.joinAllocation(alloc.joinCode));
  World& client = s.client("Bia", {}, [&](World& w) {
    auto rs = fromServices(join.relay, join.credentials);
    rs.peerHost = join.hostRelayedHost;
    rs.peerPort = uint16_t(join.hostRelayedPort);
    w.get<net::NetworkManager>().setTransport(net::makeRelayTransport(rs));
  });
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return s.everyoneSeesBikes(2); }));

  relay.coturn.stop();
  // Both sessions end within the time-out, each saying it was the relay, and
  // both players are back in the menu reading it.
  EXPECT_TRUE(runRealtime(s, main, 15, [&] { return !Peers::nm(host).isListening() && !Peers::nm(client).isListening(); }));
  // Both Worlds are still in s, so each can be asked for its end reason and stepped on towards the
  // menu.
  for (World* w : {&host, &client}) {
    SCOPED_TRACE(w == &host ? "host" : "client");
    EXPECT_NE(Peers::nm(*w).endReason().find("relay"), std::string::npos) << Peers::nm(*w).endReason();
    // The reason must also be in the "error" preference, which outlasts the change of scene.
    EXPECT_NE(w->get<Preferences>().getString("error").find("relay"), std::string::npos)
        << w->get<Preferences>().getString("error");
    // The menu may load some frames after the session ends, hence a wait of its own for each
    // World.
    EXPECT_TRUE(runRealtime(s, main, 2, [&] { return w->sceneName() == "Menu"; }));
  }
  server.stop();
  std::filesystem::remove_all(dir);
}

// The host runs one session over two transports at once, and a player joins through each. This
// checks that ids, bikes and departures work across both, as if the players had come the same way.
TEST(RelayRide, ADtlsPlayerAndAWebSocketPlayerRideInOneRoomWithAHostOnBothRelays) {
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  auto dir = std::filesystem::temp_directory_path() / ("moto-mixedride-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  cfg.turnSecret = relay.secret;
  cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
  // The other tests leave this unset; here the allocation must carry a WebSocket URL, as asserted
  // below.
  cfg.webSocketPort = 0;
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  MainQueue main;
  auto post = [&main](std::function<void()> fn) { main.post(std::move(fn)); };
  services::ServicesClient hostSvc(server.url(), post), bia(server.url(), post), caio(server.url(), post);
  Peers s;
  await(main, s, hostSvc.signInAnonymously());
  services::Allocation alloc = await(main, s, hostSvc.createAllocation(3));
  ASSERT_NE(alloc.webSocketUrl, "");
  services::Lobby lobby = await(main, s, hostSvc.createLobby("Sala", 3, {}));

  std::string relayedHost;
  uint16_t relayedPort = 0;
  bool webSocketReady = false;
  World& host = s.host("Ana", {}, [&](World& w) {
    auto rs = fromServices(alloc.relay, alloc.credentials);
    rs.onRelayReady = [&](const std::string& h, uint16_t p) {
      relayedHost = h;
      relayedPort = p;
    };
    net::WebSocketSettings ws;
    // The host names its room by allocation id, where a joining player gives the join code
    // instead. Both send the access token from their own sign-in.
    ws.url = alloc.webSocketUrl;
    ws.accessToken = hostSvc.accessToken();
    ws.allocationId = alloc.allocationId;
    ws.onReady = [&] { webSocketReady = true; };
    // Filled with push_back because an initializer list would have to copy the unique_ptrs.
    std::vector<std::unique_ptr<net::Transport>> both;
    both.push_back(net::makeRelayTransport(rs));
    both.push_back(net::makeWebSocketTransport(ws));
    w.get<net::NetworkManager>().setTransport(net::makeMultiTransport(std::move(both)));
  });
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return relayedPort != 0 && webSocketReady; })) << "the host's relays did not come up";
  // Only the DTLS relay has an address to report; the WebSocket way needs just the URL and the
  // join code.
  await(main, s, hostSvc.reportRelayedAddress(alloc.allocationId, relayedHost, relayedPort));

  // Bia comes over DTLS, Caio over the WebSocket relay; both are told of both ways.
  await(main, s, bia.signInAnonymously());
  await(main, s, bia.joinLobbyById(lobby.id));
  services::JoinAllocation biaJoin = await(main, s, bia.joinAllocation(alloc.joinCode));
  s.client("Bia", {}, [&](World& w) {
    auto rs = fromServices(biaJoin.relay, biaJoin.credentials);
    rs.peerHost = biaJoin.hostRelayedHost;
    rs.peerPort = uint16_t(biaJoin.hostRelayedPort);
    w.get<net::NetworkManager>().setTransport(net::makeRelayTransport(rs));
  });
  // Client ids follow the order players come in: Bia first.
  ASSERT_TRUE(runRealtime(s, main, 20, [&] { return Peers::nm(host).connectedClients().size() == 2u; }));
  // Caio starts only after the host counts two clients, itself and Bia. So Bia is 1 and Caio 2,
  // matching their places in s.worlds, which copiesAgree indexes by id.
  await(main, s, caio.signInAnonymously());
  await(main, s, caio.joinLobbyById(lobby.id));
  services::JoinAllocation caioJoin = await(main, s, caio.joinAllocation(alloc.joinCode));
  // Caio is given the DTLS address as well, though his World uses only the WebSocket URL.
  EXPECT_EQ(caioJoin.webSocketUrl, alloc.webSocketUrl);
  EXPECT_EQ(caioJoin.hostRelayedPort, relayedPort);
  World& caioWorld = s.client("Caio", {}, [&](World& w) {
    net::WebSocketSettings ws;
    ws.url = caioJoin.webSocketUrl;
    ws.accessToken = caio.accessToken();
    ws.joinCode = alloc.joinCode;
    w.get<net::NetworkManager>().setTransport(net::makeWebSocketTransport(ws));
  });
  ASSERT_TRUE(runRealtime(s, main, 30, [&] { return s.everyoneSeesBikes(3); }));
  // Each sees the others where they are (copies a little behind: wait for them to settle).
  auto copiesAgree = [&] {
    for (net::ClientId id : {0, 1, 2}) {
      auto* mine = Peers::bikeOf(*s.worlds[id], id);
      for (auto& w : s.worlds) {
        auto* copy = Peers::bikeOf(*w, id);
        if (!mine || !copy || (copy->transform().position() - mine->transform().position()).magnitude() >= 0.1f)
          return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(runRealtime(s, main, 20, copiesAgree));
  EXPECT_EQ(Peers::nm(host).connectedClients().size(), 3u);

  // The WebSocket player leaving leaves the DTLS one riding; the host leaving ends it.
  s.remove(caioWorld);
  // The count drops from 3 to 2, the host and Bia, once the host notices that Caio has gone.
  EXPECT_TRUE(runRealtime(s, main, 15, [&] { return Peers::nm(host).connectedClients().size() == 2u; }));
  s.remove(host);
  // After both removals s.worlds has shrunk from Ana, Bia, Caio to Bia alone, so back() is her
  // World.
  EXPECT_TRUE(runRealtime(s, main, 20, [&] { return !Peers::nm(*s.worlds.back()).isListening(); }));
  server.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
