#include <gtest/gtest.h>

#include "engine/physics/Rigidbody.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using namespace moto::peertest;

TEST(Multiplayer, HostAndTwoClientsSeeEveryBikeWhereItsOwnerHasIt) {
  Peers s;
  World& host = s.host("Ana");
  ASSERT_NE(s.port, 0);
  World& c1 = s.client("Bia");
  World& c2 = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  s.run(1.0f);
  for (World* w : {&host, &c1, &c2}) {
    auto& nm = Peers::nm(*w);
    for (net::ClientId id : {0, 1, 2}) {
      auto* mine = Peers::bikeOf(*s.worlds[id], id);
      auto* copy = Peers::bikeOf(*w, id);
      ASSERT_TRUE(mine && copy) << w->log().errors().size();
      EXPECT_EQ(copy->isOwner(), w == s.worlds[id].get());
      EXPECT_LT((copy->transform().position() - mine->transform().position()).magnitude(), 0.05f)
          << "client " << id << " as seen by " << nm.localClientId();
      const char* names[] = {"Ana", "Bia", "Caio"};
      EXPECT_EQ(copy->playerName.value().str(), names[id]);
      // Other peers' bikes only follow: none of their bodies is simulated here.
      for (Rigidbody* rb : copy->gameObject().getComponentsInChildren<Rigidbody>(true))
        EXPECT_EQ(rb->isKinematic(), !copy->isOwner());
    }
  }
  EXPECT_EQ(Peers::nm(host).connectedClients().size(), 3u);
}

