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

// ------------------------------------------------------------------ on the wire

#include <filesystem>
#include <fstream>
#include <functional>

#include "net/MemoryTransport.h"
#include "net/NetComponents.h"
#include "net/NetworkTransform.h"

namespace {
namespace fs = std::filesystem;

// A networked object its owner moves, with a value of each kind of delivery.
struct Probe : NetworkTransform {
  bool OnIsServerAuthoritative() override { return false; }
  NetworkVariable<float> lean{this, "lean", 0.0f, {.step = 0.25f, .range = 90, .delivery = Delivery::WithPose}};
  NetworkVariable<float> travel{this, "travel", 0.0f, {.step = 0.001f, .range = 1}};
  NetworkVariable<int> gear{this, "gear", 0};
};

// A host and clients, each World on a MemoryTransport, the packets carried
// between them by hand each frame (client i is the host's peer i + 1).
struct Wire : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("moto-net-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<ComponentRegistry> reg = [] {
    auto r = std::make_shared<ComponentRegistry>();
    registerNetComponents(*r);
    r->add<Probe>("Probe");
    return r;
  }();
  std::vector<std::unique_ptr<World>> worlds;  // [0] the host
  std::vector<MemoryTransport*> wires;

  Wire() {
    fs::create_directories(dir / "templates");
    std::ofstream(dir / "templates/Probe.json")
        << R"({"name": "Probe", "components": [{"type": "NetworkObject"}, {"type": "Probe"}]})";
    add(true);
  }
  ~Wire() override {
    worlds.clear();
    fs::remove_all(dir);
  }
  World& add(bool host) {
    WorldOptions o;
    o.contentDir = dir.string();
    o.registry = reg;
    o.consoleLog = false;
    auto w = std::make_unique<World>(o);
    auto t = std::make_unique<MemoryTransport>();
    wires.push_back(t.get());
    auto& nm = w->get<NetworkManager>();
    nm.settings().appVersion = "test";
    nm.addNetworkPrefab("Probe");
    nm.setTransport(std::move(t));
    worlds.push_back(std::move(w));
    if (host) {
      EXPECT_TRUE(nm.startHost());
    } else {
      EXPECT_TRUE(nm.startClient());
      wires.back()->push(TransportEvent::Type::Connected, 1);
      wires[0]->push(TransportEvent::Type::Connected, static_cast<PeerId>(wires.size() - 1));
      frames(6);
    }
    return *worlds.back();
  }
  static NetworkManager& nm(World& w) { return w.get<NetworkManager>(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      for (auto& w : worlds) w->frame(1.0f / 60);
      carry();
    }
  }
  void carry() {
    for (auto& s : wires[0]->sent)
      if (s.peer < wires.size()) wires[s.peer]->push(TransportEvent::Type::Data, 1, s.channel, s.data);
    wires[0]->sent.clear();
    for (size_t i = 1; i < wires.size(); ++i) {
      for (auto& s : wires[i]->sent)
        wires[0]->push(TransportEvent::Type::Data, static_cast<PeerId>(i), s.channel, s.data);
      wires[i]->sent.clear();
    }
  }
  // The host spawns a probe owned by `owner`; returns every World's copy.
  std::vector<Probe*> spawnProbe(ClientId owner) {
    GameObject* g = worlds[0]->instantiate("Probe");
    g->getComponent<NetworkObject>()->spawn(owner);
    frames(4);
    std::vector<Probe*> copies;
    for (auto& w : worlds) copies.push_back(w->findObjectOfType<Probe>());
    return copies;
  }
  // A message the client at `from` sends the host as it is (from its own socket).
  void sendToHost(size_t from, proto::Msg type, const ByteWriter& body, Channel ch) {
    ByteWriter packet;
    proto::appendMessage(packet, type, body);
    wires[0]->push(TransportEvent::Type::Data, static_cast<PeerId>(from), ch, packet.data());
    frames(1);
  }
};
}  // namespace

TEST_F(Wire, AValueArrivesWithinItsStepAndAChangeWithinAStepSendsNothing) {
  add(false);
  auto copies = spawnProbe(1);
  ASSERT_TRUE(copies[0] && copies[1]);
  Probe& mine = *copies[1];
  Probe& hosts = *copies[0];
  ASSERT_TRUE(mine.isOwner());
  // At rest and never kept alive, so that whatever goes out is a change.
  mine.keepAliveInterval = 1e6f;
  int hostChanges = 0;
  hosts.lean.onValueChanged.subscribe([&](const float&, const float&) { ++hostChanges; });

  struct Case {
    float lean, travel;
  } cases[] = {{12.3f, 0.0123f}, {-0.1f, 0.9996f}, {89.9f, -0.5f}, {0.0f, 0.0f}};
  for (auto& c : cases) {
    mine.lean = c.lean;
    mine.travel = c.travel;
    mine.gear = static_cast<int>(c.travel * 1000);
    frames(4);
    EXPECT_NEAR(hosts.lean.value(), c.lean, 0.125f + 1e-5f);
    EXPECT_NEAR(hosts.travel.value(), c.travel, 0.0005f + 1e-6f);
    EXPECT_EQ(hosts.gear.value(), mine.gear.value());
    // What the owner keeps is what it wrote.
    EXPECT_EQ(mine.lean.value(), c.lean);
  }

  // Changes within a step, on a probe at rest: nothing goes out, nothing is raised.
  frames(2);
  const int changes = hostChanges;
  mine.lean = 0.1f;
  mine.travel = 0.0004f;
  uint64_t sentBefore = nm(*worlds[1]).stats().bytesSent;
  frames(6);
  EXPECT_EQ(nm(*worlds[1]).stats().bytesSent, sentBefore);
  EXPECT_EQ(hostChanges, changes);
  EXPECT_EQ(hosts.lean.value(), 0.0f);

  // A late joiner is spawned with the state as the host has it.
  mine.lean = 45.1f;
  frames(3);
  World& late = add(false);
  frames(4);
  Probe* lates = late.findObjectOfType<Probe>();
  ASSERT_TRUE(lates);
  EXPECT_EQ(lates->lean.value(), 45.0f);
  EXPECT_EQ(lates->travel.value(), hosts.travel.value());
  // And then follows the owner through the host.
  mine.lean = -30.0f;
  frames(4);
  EXPECT_EQ(lates->lean.value(), -30.0f);
}

TEST_F(Wire, AValueALostDatagramHeldBackArrivesWithinASecond) {
  add(false);
  auto copies = spawnProbe(1);
  Probe& mine = *copies[1];
  Probe& hosts = *copies[0];
  frames(70);  // past the first second's resend
  mine.lean = 30.0f;
  // The tick that carries the change is lost on the way.
  for (int i = 0; i < 3; ++i)
    for (auto& w : worlds) w->frame(1.0f / 60);
  wires[1]->sent.clear();
  frames(2);
  EXPECT_EQ(hosts.lean.value(), 0.0f) << "an unchanged value is not sent again at once";
  frames(62);
  EXPECT_EQ(hosts.lean.value(), 30.0f);
}

TEST_F(Wire, AMalformedOrCutShortPoseMessageIsRefusedWhole) {
  add(false);
  auto copies = spawnProbe(1);
  Probe& hosts = *copies[0];
  const auto& vars = hosts.networkObject()->variables();
  auto slot = [&](NetworkVariableBase& v) {
    return static_cast<uint64_t>(std::find(vars.begin(), vars.end(), &v) - vars.begin());
  };
  const uint64_t id = hosts.networkObject()->networkObjectId();
  uint64_t tick = 1000;
  // id, tick, flags; then whatever the case adds. Every case starts with a good
  // lean of 20 degrees, so a half-applied message would show.
  auto message = [&](unsigned count, bool pose, const std::function<void(ByteWriter&)>& rest) {
    ByteWriter w;
    w.varU(id);
    w.varU(++tick);
    w.u8(static_cast<uint8_t>((pose ? proto::kStateHasPose : 0) | (count << 2)));
    if (pose) {
      proto::writePosition(w, {1, 2, 3});
      writeU32(w, proto::packRotation({}));
    }
    w.varU(slot(hosts.lean));
    w.varI(80);  // 20 degrees
    rest(w);
    return w;
  };
  struct Case {
    const char* what;
    ByteWriter body;
  } cases[] = {
      {"two values announced, one sent", message(2, false, [](ByteWriter&) {})},
      {"cut inside the second value", message(2, true, [&](ByteWriter& w) { w.varU(slot(hosts.lean)); })},
      {"a slot past the object's variables", message(2, false, [&](ByteWriter& w) { w.varU(vars.size()); w.varI(1); })},
      {"a value that goes reliably",
       message(2, false, [&](ByteWriter& w) { w.varU(slot(hosts.travel)); w.varI(5); })},
      {"a value beyond its range (100 degrees)",
       message(2, false, [&](ByteWriter& w) { w.varU(slot(hosts.lean)); w.varI(400); })},
      {"a varint that never ends", message(2, false, [&](ByteWriter& w) { w.varU(slot(hosts.lean)); w.u8(0xFF); })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t malformed = nm(*worlds[0]).stats().malformed;
    sendToHost(1, proto::Msg::Transform, c.body, Channel::Unreliable);
    EXPECT_EQ(nm(*worlds[0]).stats().malformed, malformed + 1);
    EXPECT_EQ(hosts.lean.value(), 0.0f);
    EXPECT_LT(hosts.transform().position().magnitude(), 0.01f);
  }
  // A jump must carry the pose it jumps to.
  ByteWriter jump;
  jump.varU(id);
  jump.varU(++tick);
  jump.u8(proto::kStateTeleport);
  sendToHost(1, proto::Msg::Transform, jump, Channel::Unreliable);
  EXPECT_EQ(nm(*worlds[0]).stats().malformed, 7u);

  // The same message whole is taken, and an older one after it changes nothing.
  sendToHost(1, proto::Msg::Transform, message(1, true, [](ByteWriter&) {}), Channel::Unreliable);
  EXPECT_EQ(hosts.lean.value(), 20.0f);
  tick -= 5;
  ByteWriter older;
  older.varU(id);
  older.varU(tick);
  older.u8(static_cast<uint8_t>(1 << 2));
  older.varU(slot(hosts.lean));
  older.varI(4);
  sendToHost(1, proto::Msg::Transform, older, Channel::Unreliable);
  EXPECT_EQ(hosts.lean.value(), 20.0f);
  EXPECT_EQ(nm(*worlds[0]).stats().malformed, 7u);
  EXPECT_TRUE(nm(*worlds[0]).isListening());

  // A client takes no values from the host for an object it owns itself.
  Probe& mine = *copies[1];
  mine.lean = 10.0f;
  frames(3);
  ByteWriter packet;
  proto::appendMessage(packet, proto::Msg::Transform, message(1, false, [](ByteWriter&) {}));
  const uint64_t clientMalformed = nm(*worlds[1]).stats().malformed;
  wires[1]->push(TransportEvent::Type::Data, 1, Channel::Unreliable, packet.data());
  frames(1);
  EXPECT_EQ(nm(*worlds[1]).stats().malformed, clientMalformed + 1);
  EXPECT_EQ(mine.lean.value(), 10.0f);
}
