// The ragdoll's two server calls between a host and a client over loopback:
// a networked ragdoll for the caller's own thrown rider, seen by every peer,
// and removal of the caller's own ragdolls only.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/rider/foiprochao2.h"
#include "game/rider/mlkcaido.h"
#include "net/NetValue.h"
#include "tests/integration/PeersFixture.h"
#include "tests/integration/RiderPeers.h"

using namespace moto;
using namespace moto::peertest;


TEST(RagdollPeers, TheOwnersCallSpawnsARagdollEveryPeerSeesAndDespawnRemovesOnlyTheCallersOwn) {
  Peers s;
  World& host = s.host("Ana");
  World& bia = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  s.run(0.5f);
  game::mlkcaido* biaCrash = crashOf(bia, 1);
  ASSERT_TRUE(biaCrash && biaCrash->isOwner());

  // Bia's call: a ragdoll owned by Bia, on the host and on Bia's peer, where
  // Bia's rider was thrown on both.
  biaCrash->dislodged = true;
  crashOf(host, 0)->dislodged = true;
  ASSERT_TRUE(s.runUntil(2, [&] { return crashOf(host, 1)->dislodged.value(); }));
  const Vector3 at = Peers::bikeOf(host, 1)->transform().position();
  biaCrash->SpawnRagdollServerRpc(at, Quaternion::identity(), 1);
  ASSERT_TRUE(s.runUntil(2, [&] { return ragdollsOf(host, 1) == 1 && ragdollsOf(bia, 1) == 1; }));
  for (World* w : {&host, &bia}) {
    // The networked one, beside each peer's own local crash ragdolls.
    game::foiprochao2* r = nullptr;
    for (auto* b : w->findObjectsOfType<game::foiprochao2>())
      if (auto* no = b->getComponent<net::NetworkObject>(); no && no->isSpawned()) r = b;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->OwnerClientId, 1u) << w->sceneName();
    EXPECT_LT(Vector3::distance(r->transform().position(), at), 1.5f);
  }
  // The host's own ragdoll, for the despawn below.
  crashOf(host, 0)->SpawnRagdollServerRpc(Peers::bikeOf(host, 0)->transform().position(), Quaternion::identity(), 0);
  ASSERT_TRUE(s.runUntil(2, [&] { return ragdollsOf(host, 0) == 1 && ragdollsOf(bia, 0) == 1; }));

  // Calls on the host's bike from Bia: refused on Bia's side, and by the host
  // when Bia's side is skipped.
  game::mlkcaido* hostBikeOnBia = crashOf(bia, 0);
  ASSERT_TRUE(hostBikeOnBia && !hostBikeOnBia->isOwner());
  hostBikeOnBia->SpawnRagdollServerRpc(at, Quaternion::identity(), 1);
  hostBikeOnBia->DespawnRagdollServerRpc(0);
  {
    net::ByteWriter spawn;
    net::netWrite(spawn, at);
    net::netWrite(spawn, Quaternion::identity());
    spawn.varI(1);
    forceCall(bia, *hostBikeOnBia, game::mlkcaido::kSpawnRagdollServerRpc, spawn);
    net::ByteWriter despawn;
    despawn.varI(0);
    forceCall(bia, *hostBikeOnBia, game::mlkcaido::kDespawnRagdollServerRpc, despawn);
  }
  // On its own bike, Bia names the host's ragdolls: the server goes by who
  // asks, and removes nothing.
  biaCrash->DespawnRagdollServerRpc(0);
  s.run(0.5f);
  for (World* w : {&host, &bia}) {
    EXPECT_EQ(ragdollsOf(*w, 0), 1u) << "the host's ragdoll stays";
    EXPECT_EQ(ragdollsOf(*w, 1), 1u) << "no second ragdoll for Bia";
  }
  const auto& errors = host.log().errors();
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find(net::NetworkBehaviour::kOwnershipError) != std::string::npos;
  }));

  // Bia's own: gone from both peers; the host's stays.
  biaCrash->DespawnRagdollServerRpc(1);
  ASSERT_TRUE(s.runUntil(2, [&] { return ragdollsOf(host, 1) == 0 && ragdollsOf(bia, 1) == 0; }));
  s.run(0.2f);
  for (World* w : {&host, &bia}) EXPECT_EQ(ragdollsOf(*w, 0), 1u);
}
