// A client that skips its own game's checks and floods the host, over
// loopback: ragdolls, chat lines and bad values. The host keeps what it holds
// bounded, logs no error per message, and drops the sender once it has sent
// enough bad messages; a well-behaved player is never refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "game/online/laelekk.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "game/ui/TextDisplay.h"
#include "net/NetValue.h"
#include "tests/integration/PeersFixture.h"
#include "tests/integration/RiderPeers.h"
#include "tests/integration/RawPeer.h"

using namespace moto;
using namespace moto::peertest;

namespace {


net::ByteWriter spawnArgs(const Vector3& at) {
  net::ByteWriter w;
  net::netWrite(w, at);
  net::netWrite(w, Quaternion::identity());
  w.varI(1);
  return w;
}

size_t chatObjects(World& w) {
  auto* panel = w.findObjectOfType<game::laelekk>();
  return panel && panel->scroll ? panel->scroll->transform().child(0)->childCount() : 0;
}

size_t linesFrom(World& w, const std::string& name) {
  auto* panel = w.findObjectOfType<game::laelekk>();
  size_t n = 0;
  for (auto& l : panel->lines()) n += l.rfind(name + ": ", 0) == 0;
  return n;
}

struct TwoPeers {
  Peers s;
  World& host = s.host("Ana");
  World& bia = s.client("Bia");
  TwoPeers() {
    EXPECT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
    s.run(0.5f);
  }
  bool biaDropped() { return !Peers::nm(bia).isListening() && Peers::nm(host).connectedClients().size() == 1; }
};

}  // namespace

TEST(HostilePeers, OneNetworkedRagdollPerPlayerOnlyWhileThrownAndNearTheBike) {
  TwoPeers t;
  game::mlkcaido* crash = crashOf(t.bia, 1);
  ASSERT_TRUE(crash && crash->isOwner());
  const Vector3 at = Peers::bikeOf(t.bia, 1)->transform().position();

  // On the bike: nothing. A few refusals are not yet enough to be dropped.
  forceCall(t.bia, *crash, game::mlkcaido::kSpawnRagdollServerRpc, spawnArgs(at));
  t.s.run(0.3f);
  EXPECT_EQ(ragdollsOf(t.host, 1), 0u);
  ASSERT_TRUE(Peers::nm(t.bia).isConnectedClient());

  // Thrown: one ragdoll, however often it asks; none far from the bike.
  crash->dislodged = true;
  ASSERT_TRUE(t.s.runUntil(2, [&] { return crashOf(t.host, 1)->dislodged.value(); }));
  const Vector3 now = Peers::bikeOf(t.host, 1)->transform().position();
  for (int i = 0; i < 3; ++i) forceCall(t.bia, *crash, game::mlkcaido::kSpawnRagdollServerRpc, spawnArgs(now));
  forceCall(t.bia, *crash, game::mlkcaido::kSpawnRagdollServerRpc, spawnArgs(now + Vector3{0, 0, 500}));
  ASSERT_TRUE(t.s.runUntil(2, [&] { return ragdollsOf(t.bia, 1) == 1; }));
  t.s.run(0.3f);
  EXPECT_EQ(ragdollsOf(t.host, 1), 1u);
  EXPECT_EQ(ragdollsOf(t.bia, 1), 1u);

  // Back on the bike: the networked ragdoll goes on every peer.
  crash->dislodged = false;
  ASSERT_TRUE(t.s.runUntil(2, [&] { return ragdollsOf(t.host, 1) == 0 && ragdollsOf(t.bia, 1) == 0; }));
  ASSERT_TRUE(Peers::nm(t.bia).isConnectedClient());

  // A flood of spawns and of despawns of the host's ragdolls: nothing made,
  // no error line per call, and the sender is dropped.
  const size_t errorsBefore = t.host.log().errors().size();
  for (int i = 0; i < 200; ++i) {
    forceCall(t.bia, *crash, game::mlkcaido::kSpawnRagdollServerRpc, spawnArgs(at));
    net::ByteWriter despawn;
    despawn.varI(0);
    forceCall(t.bia, *crash, game::mlkcaido::kDespawnRagdollServerRpc, despawn);
  }
  ASSERT_TRUE(t.s.runUntil(3, [&] { return t.biaDropped(); }));
  EXPECT_EQ(ragdollsOf(t.host, 1), 0u);
  EXPECT_LE(t.host.log().errors().size(), errorsBefore + 1);
}

TEST(HostilePeers, ChatLinesKeepABoundedPanelAndAFloodingSenderIsCutOff) {
  TwoPeers t;
  auto* panel = t.host.findObjectOfType<game::laelekk>();
  ASSERT_TRUE(panel);
  // The panel's objects leave with its lines.
  for (int i = 0; i < 200; ++i) panel->MessageAppend("line " + std::to_string(i));
  t.s.frame();
  EXPECT_EQ(panel->lines().size(), static_cast<size_t>(panel->maxLines));
  EXPECT_EQ(chatObjects(t.host), static_cast<size_t>(panel->maxLines));
  EXPECT_EQ(game::displayedText(&panel->scroll->transform().child(0)->child(panel->maxLines - 1)->gameObject()), "line 199");

  // A player chatting at a talker's pace gets every line through.
  auto* bike = Peers::bikeOf(t.bia, 1);
  for (int i = 0; i < 4; ++i) {
    bike->message = net::FixedString512("hello " + std::to_string(i));
    t.s.run(0.7f);
  }
  EXPECT_EQ(linesFrom(t.host, "Bia"), 4u);
  ASSERT_TRUE(Peers::nm(t.bia).isConnectedClient());

  // A new line every frame: the host takes a burst, refuses the rest and drops the sender.
  for (int i = 0; i < 600 && !t.biaDropped(); ++i) {
    if (Peers::nm(t.bia).isConnectedClient()) bike->message = net::FixedString512("spam " + std::to_string(i));
    t.s.frame();
  }
  EXPECT_TRUE(t.biaDropped());
  EXPECT_LE(linesFrom(t.host, "Bia"), 4u + static_cast<size_t>(game::laelekk::kChatBurst + 2 * game::laelekk::kChatLinesPerSecond));
  EXPECT_LE(chatObjects(t.host), static_cast<size_t>(panel->maxLines));
}

TEST(HostilePeers, AManeuverIndexPastTheListIsABadMessageNotAnErrorLine) {
  TwoPeers t;
  auto* mine = Peers::bikeOf(t.bia, 1)->getComponent<game::fazacrobacias>();
  auto* seen = Peers::bikeOf(t.host, 1)->getComponent<game::fazacrobacias>();
  ASSERT_TRUE(mine && seen);
  // A real choice reaches the host.
  mine->active = 0;
  ASSERT_TRUE(t.s.runUntil(2, [&] { return seen->active.value() == 0; }));

  const size_t errorsBefore = t.host.log().errors().size();
  for (int i = 0; i < 120 && !t.biaDropped(); ++i) {
    if (Peers::nm(t.bia).isConnectedClient()) mine->active = 1000 + i;
    t.s.frame();
  }
  EXPECT_TRUE(t.biaDropped());
  EXPECT_EQ(t.host.log().errors().size(), errorsBefore);
}

TEST(HostilePeers, SilentConnectionsNeverLockPlayersOutOfTheRoom) {
  Peers s;
  World& host = s.host("Ana");
  // Connections that never say hello, from many addresses, each coming back
  // a second after it is closed: more than the host has places for.
  struct Silent {
    std::string from;
    std::unique_ptr<RawPeer> p;
    int connects = 0;
    std::chrono::steady_clock::time_point closedAt{};
  };
  std::vector<Silent> silent;
  for (int i = 0; i < 14; ++i) silent.push_back({"127.0.0." + std::to_string(2 + i), nullptr});
  // And a few more from one address.
  for (int i = 0; i < 6; ++i) silent.push_back({"127.0.0.50", nullptr});
  auto keepConnecting = [&] {
    for (auto& c : silent) {
      if (c.p) c.p->pump();
      if (c.p && c.p->disconnected) {
        c.p.reset();
        c.closedAt = std::chrono::steady_clock::now();
      }
      if (!c.p && std::chrono::steady_clock::now() - c.closedAt >= std::chrono::seconds(1)) {
        c.p = std::make_unique<RawPeer>(c.from);
        std::string error;
        ASSERT_TRUE(c.p->t->connect("127.0.0.1", s.port, error)) << error;
        ++c.connects;
      }
    }
  };
  auto step = [&](double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
      keepConnecting();
      s.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  step(1.5);
  // One address holds no more than a few of the host's places.
  int fromOne = 0;
  for (auto& c : silent) fromOne += c.from == "127.0.0.50" && c.p && c.p->connected && !c.p->disconnected;
  EXPECT_LE(fromOne, 3);

  // A player still gets in, well within the hello limit.
  World& bia = s.client("Bia");
  const auto start = std::chrono::steady_clock::now();
  while (!Peers::nm(bia).isConnectedClient() && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
    keepConnecting();
    s.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(Peers::nm(bia).isConnectedClient());
  step(0.5);
  EXPECT_TRUE(Peers::nm(bia).isConnectedClient());
  EXPECT_EQ(Peers::nm(host).connectedClients().size(), 2u);
}

#include "engine/physics/Rigidbody.h"
#include "game/online/pagaonline.h"

namespace {
// Moves every body of a bike by `by`, as a client that writes its own pose would.
void shove(game::fisicaandamoto& bike, const Vector3& by) {
  for (Rigidbody* rb : bike.gameObject().getComponentsInChildren<Rigidbody>(true)) {
    rb->setPosition(rb->position() + by);
    rb->setVelocity({});
  }
  bike.transform().setPosition(bike.transform().position() + by);
}
}  // namespace

TEST(HostilePeers, TheHostBoundsHowFarAnOwnersPoseMovesButTakesJumpsToItsOwnPlaces) {
  TwoPeers t;
  auto* mine = Peers::bikeOf(t.bia, 1);
  auto* seen = Peers::bikeOf(t.host, 1);
  auto* sync = mine->getComponent<game::pagaonline>();
  ASSERT_TRUE(mine && seen && sync);
  const Vector3 start = seen->transform().position();

  // A jump of 200 m down the track, nowhere the game puts bikes: taken as a
  // move at the speed limit.
  shove(*mine, Vector3{0, 0, 200});
  sync->Teleport(mine->transform().position(), mine->transform().rotation());
  t.s.run(0.1f);
  EXPECT_LT((seen->transform().position() - start).magnitude(), game::pagaonline::kMaxBikeSpeed * 0.7f);

  // Running at 10 m a frame (600 m/s) for a second: the host's copy keeps to the limit.
  const Vector3 before = seen->transform().position();
  for (int i = 0; i < 60; ++i) {
    shove(*mine, Vector3{0, 0, 5});
    t.s.frame();
  }

  EXPECT_LT((seen->transform().position() - before).magnitude(), game::pagaonline::kMaxBikeSpeed * 1.5f);

  // A respawn at a spawn point is a jump the host knows of.
  GameObject* spawn = t.host.findWithTag("Spawner");
  ASSERT_TRUE(spawn);
  const Vector3 to = spawn->transform().position();
  shove(*mine, to - mine->transform().position());
  sync->Teleport(to, mine->transform().rotation());
  ASSERT_TRUE(t.s.runUntil(1, [&] { return (seen->transform().position() - to).magnitude() < 3; }));
  EXPECT_TRUE(Peers::nm(t.bia).isConnectedClient());
}

TEST(HostilePeers, ABikeOwnedElsewhereNeverPushesTheLocalBike) {
  TwoPeers t;
  auto* hostBike = Peers::bikeOf(t.host, 0);
  auto* mine = Peers::bikeOf(t.bia, 1);
  ASSERT_TRUE(hostBike && mine);
  t.s.run(1.0f);  // both settled on their wheels
  const Vector3 parked = hostBike->transform().position();
  const Vector3 ahead = hostBike->transform().forward();
  // Bia writes her own pose, 10 cm a frame (6 m/s, well within what the host
  // lets an owner move): to 3 m behind the host's bike, then straight through it.
  float worst = 0;
  bool through = false;
  for (const Vector3& goal : {parked - ahead * 3.0f, parked + ahead * 3.0f}) {
    for (int i = 0; i < 200; ++i) {
      Vector3 to = goal - mine->transform().position();
      to.y = 0;
      if (to.magnitude() < 0.05f) break;
      shove(*mine, to.magnitude() > 0.1f ? to.normalized() * 0.1f : to);
      t.s.frame();
      Vector3 moved = hostBike->transform().position() - parked;
      moved.y = 0;
      worst = std::max(worst, moved.magnitude());
      Vector3 seen = Peers::bikeOf(t.host, 1)->transform().position() - parked;
      seen.y = 0;
      through = through || seen.magnitude() < 0.3f;
    }
  }
  // The host's copy of Bia's bike went through where the host's bike stands.
  EXPECT_TRUE(through);
  EXPECT_LT(worst, 0.05f) << "the host's bike was pushed " << worst << " m";
  EXPECT_TRUE(Peers::nm(t.bia).isConnectedClient());
}
