#include <gtest/gtest.h>

#include "engine/scene/World.h"
#include "net/FixedString.h"
#include "net/NetworkObject.h"
#include "net/NetworkVariable.h"

using namespace moto;
using namespace moto::net;

TEST(FixedString, CutsToCapacityOnACharacterBoundary) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Guest", "Guest"},
      {std::string(40, 'a'), std::string(32, 'a')},
      // 31 ASCII bytes then a two-byte "é": it does not fit whole, so it goes.
      {std::string(31, 'a') + "\xC3\xA9", std::string(31, 'a')},
      // 30 bytes then a three-byte "€": cut before it.
      {std::string(30, 'a') + "\xE2\x82\xAC" + "b", std::string(30, 'a')},
      // 28 bytes then a four-byte emoji fits exactly.
      {std::string(28, 'a') + "\xF0\x9F\x8F\x8D" + "x", std::string(28, 'a') + "\xF0\x9F\x8F\x8D"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(FixedString32(c.in).str(), c.out) << c.in;
  EXPECT_EQ(FixedString512(std::string(600, 'm')).length(), 512u);
}

namespace {
struct Lean : NetworkBehaviour {
  NetworkVariable<float> axis{this, "axis", 0.0f};
  NetworkVariable<FixedString32> name{this, "name"};
};
struct Net : ::testing::Test {
  static WorldOptions quiet() {
    WorldOptions o;
    o.consoleLog = false;
    return o;
  }
  World world{quiet()};
  GameObject* bike = world.createObject("Bike");
  NetworkObject* no = bike->addComponent<NetworkObject>();
  Lean* lean = world.createObject("Rider", bike)->addComponent<Lean>();
};
}  // namespace

TEST_F(Net, OwnerWritesRaiseOneNotificationPerChange) {
  std::vector<std::pair<float, float>> seen;
  lean->axis.onValueChanged.subscribe([&](const float& a, const float& b) { seen.emplace_back(a, b); });
  EXPECT_TRUE(lean->isOwner());
  lean->axis = 0.5f;
  lean->axis = 0.5f;  // equal: nothing
  lean->axis = -1.0f;
  EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{0.0f, 0.5f}, {0.5f, -1.0f}}));
  EXPECT_EQ(lean->axis.value(), -1.0f);
}

TEST_F(Net, OtherPeersCannotWriteButReceiveTheOwnersValues) {
  no->setOwnerClientId(7);
  EXPECT_FALSE(lean->isOwner());
  EXPECT_EQ(lean->ownerClientId(), 7u);
  int changes = 0;
  lean->name.onValueChanged.subscribe([&](const FixedString32&, const FixedString32&) { ++changes; });
  EXPECT_FALSE(lean->name.setValue(FixedString32("Intruder")));
  EXPECT_TRUE(lean->name.value().empty());
  ASSERT_EQ(world.log().errors().size(), 1u);
  EXPECT_NE(world.log().errors()[0].find("only the owner"), std::string::npos);
  lean->name.applyRemote(FixedString32("Ana"));
  lean->name.applyRemote(FixedString32("Ana"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(lean->name.value().str(), "Ana");
}

TEST_F(Net, TheTickRunsAtItsRateOnRealTime) {
  auto& nm = world.get<NetworkManager>();
  int ticks = 0;
  nm.onTick.subscribe([&] { ++ticks; });
  world.time().setTimeScale(0);  // a paused game still ticks
  for (int i = 0; i < 60; ++i) world.frame(1.0f / 60.0f);
  EXPECT_EQ(ticks, 30);
}

TEST_F(Net, HostSessionEvents) {
  auto& nm = world.get<NetworkManager>();
  std::vector<std::string> ev;
  nm.onServerStarted.subscribe([&] { ev.push_back("server"); });
  nm.onClientConnected.subscribe([&](ClientId id) { ev.push_back("connected " + std::to_string(id)); });
  nm.onClientStarted.subscribe([&] { ev.push_back("client"); });
  nm.onServerStopped.subscribe([&](bool host) { ev.push_back(std::string("stopped ") + (host ? "host" : "server")); });
  EXPECT_TRUE(nm.startHost());
  EXPECT_TRUE(nm.isHost());
  EXPECT_TRUE(lean->isServer());
  EXPECT_FALSE(nm.startHost());
  nm.shutdown();
  EXPECT_EQ(ev, (std::vector<std::string>{"server", "connected 0", "client", "stopped host"}));
}
