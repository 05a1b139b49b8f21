/*
 * Plays whole multiplayer sessions inside one process and compares what each peer shows. A test
 * builds a Peers fixture, starts a host World and then client Worlds, and steps them together with
 * frame, run or runUntil until the state under test has travelled across. Ids follow the order of
 * joining: the host is 0, the first client 1, the next 2, and bikeOf uses them to find one owner's
 * bike in a given World. Tests of bad traffic replace a World with a RawPeer, an Intruder or a
 * bare transport, so that messages can be written byte by byte. Chat is typed and read back
 * through the panel's own objects.
 */
#include <set>
#include <gtest/gtest.h>

#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "game/rider/fazacrobacias.h"
#include "game/ui/TextDisplay.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using namespace moto::peertest;

TEST(Multiplayer, HostAndTwoClientsSeeEveryBikeWhereItsOwnerHasIt) {
  Peers s;
  World& host = s.host("Ana");
  // host() leaves the room's port in s.port, and the clients join through it, so it has to be
  // known before the first of them starts.
  ASSERT_NE(s.port, 0);
  World& c1 = s.client("Bia");
  World& c2 = s.client("Caio");
  // Joining and spawning take several frames of traffic, hence the wait of up to 5 seconds. It is
  // an ASSERT because the checks that follow need all three bikes.
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  // Seeing a bike only means that it has spawned. The extra second lets its position settle before
  // copies are compared to within 5 cm.
  s.run(1.0f);
  for (World* w : {&host, &c1, &c2}) {
    auto& nm = Peers::nm(*w);
    // The id serves three times here: as the bike's owner, as the index into s.worlds and as the
    // index into names. That holds only while the Worlds are started in the order Ana, Bia, Caio.
    for (net::ClientId id : {0, 1, 2}) {
      auto* mine = Peers::bikeOf(*s.worlds[id], id);
      auto* copy = Peers::bikeOf(*w, id);
      // Three Worlds times three owners gives nine pairs. In three of them copy and mine are the
      // same object and the distance is plainly zero; the other six test replication.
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
  // The host counts as a client of its own room: Ana plus two joiners makes 3.
  EXPECT_EQ(Peers::nm(host).connectedClients().size(), 3u);
}


#include "engine/platform/AppServices.h"
#include "engine/ui/InputField.h"
#include "game/online/laelekk.h"
#include "game/online/persomagemrespaaw.h"
#include "game/ui/TextDisplay.h"
#include "tests/integration/RawPeer.h"

namespace {
using net::proto::Msg;

std::string version(World& w) { return w.get<AppServices>().version(); }

// The chat lines a World's panel shows.
std::vector<std::string> chat(World& w) {
  // An empty result can mean no panel, no scroll area or no lines yet, so a test that expects
  // silence cannot tell these apart. Lines come back in the order in which they hang under the
  // scroll area's first child.
  auto* panel = w.findObjectOfType<game::laelekk>();
  std::vector<std::string> out;
  if (!panel || !panel->scroll || panel->scroll->transform().childCount() == 0) return out;
  for (Transform* line : panel->scroll->transform().child(0)->children())
    out.push_back(game::displayedText(&line->gameObject()));
  return out;
}

// Sends text the way a player would, through the input field and the panel's send method. The
// World must already have its chat panel, so call this after its bikes have been seen.
void say(World& w, const std::string& text) {
  auto* panel = w.findObjectOfType<game::laelekk>();
  panel->message->getComponent<InputField>()->setText(text);
  panel->MessageSend();
}
}  // namespace

TEST(Multiplayer, ChatLinesAndNamePlatesReachEveryPeer) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  say(c1, "hello all");
  say(c1, "hello all");  // the same text again changes nothing: no second line
  // Bia's line gets time to arrive before Ana answers. Sent together, the two could be listed in a
  // different order on each peer, and the exact comparison below would fail.
  s.run(0.3f);
  say(host, "hi Bia");
  s.run(0.3f);
  for (World* w : {&host, &c1})
    EXPECT_EQ(chat(*w), (std::vector<std::string>{"Bia: hello all", "Ana: hi Bia"})) << w->sceneName();

  // Each peer shows the other's name, 2.5 m over the other's bike, and none over its own.
  for (auto [w, other, name] : {std::tuple{&host, 1, "Bia"}, std::tuple{&c1, 0, "Ana"}}) {
    auto* bike = Peers::bikeOf(*w, static_cast<net::ClientId>(other));
    ASSERT_TRUE(bike && bike->NamePlate);
    // The text sits on the plate's first child, so both the wording and the height are measured
    // there and not on the plate object itself.
    GameObject* plate = &bike->NamePlate->transform().child(0)->gameObject();
    EXPECT_EQ(game::displayedText(plate), name);
    EXPECT_LT((plate->transform().position() - (bike->transform().position() + Vector3{0, 2.5f, 0})).magnitude(), 0.01f);
    EXPECT_FALSE(game::fisicaandamoto::Owner(*w)->NamePlate);
  }
}

TEST(Multiplayer, ALateJoinerSeesEveryBikeWithItsStateAndALeaversBikeGoes) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  say(c1, "before you came");
  // Gives the line time to reach the host before Caio starts, so that it really belongs to the
  // past for him.
  s.run(0.5f);
  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  s.run(0.3f);
  auto* bia = Peers::bikeOf(late, 1);
  ASSERT_TRUE(bia);
  // The last message is part of the bike's replicated state, so a joiner receives its value
  // although the chat panel must stay empty. The two checks together separate state from event.
  EXPECT_EQ(bia->message.value().str(), "before you came");
  EXPECT_TRUE(chat(late).empty()) << "what was said before is not replayed as a new line";
  EXPECT_EQ(bia->playerName.value().str(), "Bia");
  EXPECT_LT((bia->transform().position() - Peers::bikeOf(c1, 1)->transform().position()).magnitude(), 0.05f);

  // c1 refers to a removed World from here on, so the remaining checks use only host and late.
  s.remove(c1);  // Bia quits
  ASSERT_TRUE(s.runUntil(3, [&] { return Peers::bikes(host).size() == 2 && Peers::bikes(late).size() == 2; }));
  EXPECT_FALSE(Peers::bikeOf(host, 1));
  EXPECT_FALSE(Peers::bikeOf(late, 1));
  // Ids are not closed up when someone leaves: with 1 gone, Caio is still 2 and the list reads 0,
  // 2.
  EXPECT_EQ(Peers::nm(host).connectedClients(), (std::vector<net::ClientId>{0, 2}));
  EXPECT_FALSE(Peers::nm(host).playerObject(1));
}

// The burnout smoke comes off the bike that makes it on every peer's screen,
// a late joiner's too, and dies down everywhere when its rider lets go.
TEST(Multiplayer, ARidersBurnoutSmokeIsSeenOnEveryPeerAndByALateJoiner) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  // Both helpers follow pointers without checks, so they may only be asked about an owner whose
  // bike that World already has. That is why everyoneSeesBikes comes before each first use.
  auto smoke = [](World& w, net::ClientId owner) { return Peers::bikeOf(w, owner)->getComponent<game::voandoparti>(); };
  auto emitting = [&](World& w, net::ClientId owner) { return smoke(w, owner)->ps->emissionRate > 0; };
  auto* button = c1.find("HUD/Smoke")->getComponent<game::butoesdoandroid>();
  button->stop = true;  // held as a finger holds it
  button->buttonPressed = 1;
  // The smoke builds up over time instead of starting at once, so the test waits for a positive
  // emission rate on the rider's own screen and on the host's.
  ASSERT_TRUE(s.runUntil(6, [&] { return emitting(c1, 1) && emitting(host, 1); }));
  EXPECT_FALSE(emitting(host, 0)) << "only Bia's bike smokes";
  EXPECT_FALSE(emitting(c1, 0));

  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  // What is replicated is the held button, not the particles. The joiner first has the flag and
  // then makes its own smoke from it, which is why the flag is checked at once and the emission
  // only after a wait.
  EXPECT_TRUE(smoke(late, 1)->buttonPressed.value()) << "the joiner learns the button is held";
  ASSERT_TRUE(s.runUntil(6, [&] { return emitting(late, 1); })) << "and its copy builds the smoke up";
  // Guards against smoke that hangs on another bike or stays loose in the joiner's scene.
  EXPECT_TRUE(smoke(late, 1)->ps->transform().isChildOf(Peers::bikeOf(late, 1)->transform()));

  // Until this line the button has counted as held, through the late join as well. Letting go on
  // Bia's peer alone must stop the smoke on all three.
  button->buttonPressed = 0;
  ASSERT_TRUE(s.runUntil(2, [&] { return !emitting(host, 1) && !emitting(c1, 1) && !emitting(late, 1); }));
}

TEST(Multiplayer, WhenTheHostLeavesEveryClientStopsAndIsTold) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  // Counts the calls instead of setting a flag, so that a stop reported twice fails the test as
  // well as one never reported.
  int stopped = 0;
  Peers::nm(c1).onClientStopped.subscribe([&](bool) { ++stopped; });
  s.remove(host);
  ASSERT_TRUE(s.runUntil(3, [&] { return !Peers::nm(c1).isListening(); }));
  EXPECT_EQ(stopped, 1);
  // The stored reason is Portuguese while the menu's notice is English, so they are two separate
  // texts and each gets its own check.
  EXPECT_EQ(c1.get<Preferences>().getString("error"), "O Host fechou o servidor.");
  // The host's bike went with the session.
  EXPECT_FALSE(Peers::bikeOf(c1, 0));
  // Back in the menu, which says so.
  ASSERT_TRUE(s.runUntil(2, [&] { return c1.sceneName() == "Menu" && c1.find("UI/SessionNotice"); }));
  EXPECT_EQ(game::displayedText(c1.find("UI/SessionNotice/Text")), "The host closed the room.");
}

TEST(Multiplayer, RefusedPlayersAreToldWhy) {
  // Each row fills in either hello or setup, and a non-null setup selects the branch with a real
  // client. The reason is looked for as a part of the text, so wording around it may change
  // freely.
  struct Case {
    const char* what;
    std::function<void(RawPeer&, World&)> hello;  // a raw hello; null: a real client with a setup
    std::function<void(World&)> setup;
    const char* reason;
  } cases[] = {
      {"another game version", nullptr, [](World& w) { Peers::nm(w).settings().appVersion = "0.0.1-old"; }, "Game version 0.0.1-old"},
      {"another protocol", [](RawPeer& p, World& h) { p.hello(version(h), net::proto::kProtocolVersion + 1); }, nullptr,
       "Network protocol"},
      {"a malformed hello",
       [](RawPeer& p, World&) {
         net::ByteWriter w;
         w.text("not a hello at all");
         p.send(Msg::Hello, w);
       },
       nullptr, "Malformed hello"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set of peers for each row, so that no earlier refusal can affect the next host or its
    // count of clients.
    Peers s;
    World& host = s.host("Ana");
    if (c.setup) {
      World& cl = s.client("Bia", {}, c.setup);
      ASSERT_TRUE(s.runUntil(5, [&] { return !Peers::nm(cl).refusedReason().empty(); }));
      EXPECT_FALSE(Peers::nm(cl).isListening());
      // The reason has to name the version the client claimed, so the 0.0.1-old given in the setup
      // comes back in the text.
      EXPECT_NE(Peers::nm(cl).refusedReason().find(c.reason), std::string::npos) << Peers::nm(cl).refusedReason();
      EXPECT_EQ(cl.get<Preferences>().getString("error"), Peers::nm(cl).refusedReason());
      EXPECT_TRUE(Peers::bikes(cl).empty());
      // Back in the menu, the player reads why.
      ASSERT_TRUE(s.runUntil(2, [&] { return cl.sceneName() == "Menu" && cl.find("UI/SessionNotice"); }));
      EXPECT_NE(game::displayedText(cl.find("UI/SessionNotice/Text")).find(c.reason), std::string::npos);
    } else {
      RawPeer p;
      // The raw peer is not one of the fixture's Worlds, so it is handed a callback that steps
      // them. Without it the host would get no frames and could not answer.
      ASSERT_TRUE(p.connect(s.port, [&] { s.frame(); }));
      c.hello(p, host);
      ASSERT_TRUE(p.until([&] { s.frame(); }, [&] { return p.disconnected; }));
      // Received messages are kept after the connection ends, so the refusal can still be read
      // here. It must have arrived before the disconnect, or the player would never learn the
      // reason.
      const RawMessage* refuse = p.first(Msg::Refuse);
      ASSERT_TRUE(refuse);
      net::ByteReader r(refuse->body);
      EXPECT_NE(r.text().find(c.reason), std::string::npos);
      // A refused peer must not have been welcomed first, not even for a moment.
      EXPECT_FALSE(p.first(Msg::Welcome));
    }
    // Only the host is left in the list, so the refused peer takes up no place in the room.
    EXPECT_EQ(Peers::nm(host).connectedClients().size(), 1u);
  }

  // A full room: the host's own place counts.
  Peers s;
  // After the scene's own setting, before the session starts.
  s.loaded = [](World& w) { Peers::nm(w).settings().maxPlayers = 2; };
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  // Waits until Bia holds the second of the two places. If Caio started earlier, he might take it
  // and the wrong player would be refused.
  ASSERT_TRUE(s.runUntil(5, [&] { return Peers::bikes(host).size() == 2; }));
  World& c2 = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return !Peers::nm(c2).refusedReason().empty(); }));
  EXPECT_NE(Peers::nm(c2).refusedReason().find("The room is full (2 players)"), std::string::npos);
  // Turning the third player away must not cost the second one her place.
  EXPECT_TRUE(Peers::nm(c1).isConnectedClient());
}

namespace {
// A raw client let in by the host, with what the host sent it decoded.
struct Intruder {
  RawPeer p;
  Peers& s;
  net::ClientId id = 0;
  // Needs a host that is already listening. The checks are EXPECTs because gtest's ASSERT macros
  // return from the function and cannot be used in a constructor; a test can check id afterwards.
  explicit Intruder(Peers& peers, World& host) : s(peers) {
    EXPECT_TRUE(p.connect(s.port, [&] { s.frame(); }));
    p.hello(version(host));
    EXPECT_TRUE(p.until([&] { s.frame(); }, [&] { return p.first(Msg::Welcome) != nullptr; }));
    net::ByteReader r(p.first(Msg::Welcome)->body);
    // The Welcome body begins with the id given to this client. The host is 0, so a joined client
    // has another number.
    id = r.varU();
    // Its own spawner arrives among the spawns; wait for it.
    p.until([&] { s.frame(); }, [&] { return spawnOf(id, "PlayerSpawner") != 0; });
  }
  // The object id of the first spawn of `templ` owned by `owner` (0: none).
  uint64_t spawnOf(net::ClientId owner, const std::string& templ) {
    // Reads only the head of each Spawn body: object id, prefab id, owner. The order is fixed and
    // each field must be read to reach the next; whatever follows is ignored.
    for (auto& m : p.received) {
      if (m.type != Msg::Spawn) continue;
      net::ByteReader r(m.body);
      uint64_t object = r.varU();
      uint32_t prefab = net::readU32(r);
      uint64_t who = r.varU();
      if (who == owner && prefab == net::NetworkManager::prefabIdOf(templ)) return object;
    }
    return 0;
  }
  void step(float seconds) {
    // The condition is never true, so until runs through its whole allowance: 0.2 seconds gives 12
    // steps. Messages from the host are still collected on the way.
    p.until([&] { s.frame(); }, [] { return false; }, static_cast<int>(seconds * 60));
  }
  // Writes a spawn request in the order used on the wire: target object, component, call id, then
  // the three arguments. bike and spawner are written as signed numbers, so a test can send -1.
  void call(uint64_t object, uint32_t behaviour, uint32_t rpc, uint64_t player, int64_t bike, int64_t spawner) {
    net::ByteWriter w;
    w.varU(object);
    w.varU(behaviour);
    w.varU(rpc);
    w.varU(player);
    w.varI(bike);
    w.varI(spawner);
    p.send(Msg::Rpc, w);
  }
};
}  // namespace

TEST(Multiplayer, TheServerChecksEveryRequestAgainstItsSender) {
  Peers s;
  World& host = s.host("Ana");
  s.run(0.2f);
  Intruder in(s, host);
  ASSERT_NE(in.id, 0u);
  // Both spawners are looked up in what the host sent, so the client knows the id of an object it
  // does not own and can aim a call at it.
  const uint64_t mine = in.spawnOf(in.id, "PlayerSpawner"), hosts = in.spawnOf(0, "PlayerSpawner");
  const uint64_t hostBike = in.spawnOf(0, "Bike0");
  ASSERT_TRUE(mine && hosts && hostBike);
  const uint32_t rpc = game::persomagemrespaaw::kSpawnPlayerServerRpc;
  auto bikes = [&] { return Peers::bikes(host).size(); };

  // The first seven rows each change one part of an otherwise good request (own spawner, component
  // 0, own id, bike 0, a real spawn point), so each row exercises a single check. The last two
  // write to the host's bike directly.
  struct Case {
    const char* what;
    std::function<void()> send;
  } refused[] = {
      {"a call on another player's spawner", [&] { in.call(hosts, 0, rpc, in.id, 0, 0); }},
      {"a bike for another player", [&] { in.call(mine, 0, rpc, 0, 0, 0); }},
      {"a bike that does not exist", [&] { in.call(mine, 0, rpc, in.id, 7, 0); }},
      {"a negative bike", [&] { in.call(mine, 0, rpc, in.id, -1, 0); }},
      {"a spawn point that does not exist", [&] { in.call(mine, 0, rpc, in.id, 0, 4); }},
      {"a call id the server does not have", [&] { in.call(mine, 0, rpc + 1, in.id, 0, 0); }},
      {"a component that does not exist", [&] { in.call(mine, 5, rpc, in.id, 0, 0); }},
      {"writing the host bike's name",
       [&] {
         // The body holds the object, the number of variables that follow, then a slot and its
         // value. The slot is found by the variable's address in the host's own list, so the test
         // keeps working if variables are added or reordered.
         net::ByteWriter w;
         w.varU(hostBike);
         w.varU(1);
         auto* bike = Peers::bikeOf(host, 0);
         const auto& vars = bike->networkObject()->variables();
         size_t slot = std::find(vars.begin(), vars.end(), &bike->playerName) - vars.begin();
         w.varU(slot);
         w.text("Mallory");
         in.p.send(Msg::Variables, w);
       }},
      {"moving the host's bike",
       [&] {
         net::ByteWriter w;
         w.varU(hostBike);
         w.varU(999999);
         w.u8(net::proto::kStateTeleport | net::proto::kStateHasPose);
         // This spot is about 70 m from the origin, far beyond the 20 m limit checked in the loop,
         // so an accepted move could not go unnoticed.
         net::proto::writePosition(w, {50, 0, 50});
         net::writeU32(w, net::proto::packRotation({}));
         in.p.send(Msg::Transform, w, net::Channel::Unreliable);
       }},
  };
  const uint64_t before = Peers::nm(host).stats().malformed;
  for (auto& c : refused) {
    SCOPED_TRACE(c.what);
    c.send();
    // The host needs frames to read the request; without this step the checks would pass before it
    // had been handled.
    in.step(0.2f);
    EXPECT_EQ(bikes(), 1u);
    EXPECT_EQ(Peers::bikeOf(host, 0)->playerName.value().str(), "Ana");
    EXPECT_LT(Peers::bikeOf(host, 0)->transform().position().magnitude(), 20.0f);
  }
  // The loop has checked that none of the nine requests had an effect. This adds that at least
  // five were counted as malformed, without fixing which ones.
  EXPECT_GE(Peers::nm(host).stats().malformed - before, 5u);
  EXPECT_FALSE(in.p.disconnected) << "a few bad requests are dropped, not punished";

  // The one allowed request makes one bike, at most.
  in.call(mine, 0, rpc, in.id, 0, 1);
  in.step(0.2f);
  // Apart from its spawn point this request equals the one just granted, so the only ground for
  // refusing it is that the sender already has a bike.
  in.call(mine, 0, rpc, in.id, 0, 2);
  in.step(0.2f);
  // One bike is Ana's and one the raw client's. A second granted request would make it 3.
  EXPECT_EQ(bikes(), 2u);
  ASSERT_TRUE(Peers::bikeOf(host, in.id));
  EXPECT_FALSE(Peers::bikeOf(host, in.id)->isOwner());
}

TEST(Multiplayer, MalformedPacketsOfEveryKindLeaveBothSidesRunning) {
  // Truncated, overlong and garbage bodies of every message type, and packets
  // whose sizes do not add up, each sent by a let-in client to the host.
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  Intruder in(s, host);
  // A real object id is needed here: with an unknown one the host could stop at the lookup and
  // never reach the count that the last body tests.
  const uint64_t bike = in.spawnOf(0, "Bike0");
  std::vector<std::vector<uint8_t>> bodies = {
      {}, {0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {1, 2, 3},
      std::vector<uint8_t>(3000, 0xAB)};
  {
    net::ByteWriter w;  // a valid object, then a count beyond its variables
    w.varU(bike);
    w.varU(1000);
    bodies.push_back(w.data());
  }
  // Thirteen type values, six bodies and two channels make 156 messages, all sent before the host
  // gets its next step.
  for (int type = 0; type <= 12; ++type)
    for (auto& b : bodies) {
      net::ByteWriter payload;
      if (!b.empty()) payload.bytes(b.data(), b.size());
      for (auto ch : {net::Channel::Reliable, net::Channel::Unreliable})
        in.p.send(static_cast<Msg>(type), payload, ch);
    }
  // sendRaw leaves out the framing that send adds, so the type and size bytes can lie. In the
  // second packet 50 bytes are promised and two follow.
  in.p.sendRaw({7, 0x80});                  // a size that never ends
  in.p.sendRaw({7, 50, 1, 2});              // a size beyond the packet
  in.p.sendRaw(std::vector<uint8_t>(70000, 7));  // more than any packet may be
  in.step(1.0f);
  EXPECT_TRUE(in.p.disconnected) << "a peer that keeps sending rubbish is dropped";
  EXPECT_TRUE(Peers::nm(host).isListening());
  // The real players ride on undisturbed.
  s.run(0.5f);
  EXPECT_TRUE(Peers::nm(c1).isConnectedClient());
  // The raw client never asked for a bike, so the count is 2 before and after it is dropped.
  EXPECT_EQ(Peers::bikes(host).size(), 2u);
  EXPECT_EQ(Peers::bikes(c1).size(), 2u);
  EXPECT_EQ(Peers::bikeOf(c1, 0)->playerName.value().str(), "Ana");
}

TEST(Multiplayer, AClientSurvivesAHostThatSendsRubbish) {
  // A fake host that welcomes the client and then sends broken messages of every kind.
  Peers s;
  // A bare transport plays the host, so nothing but the bytes written below reaches the client.
  // Port 0 asks the system for a free port, and s.port must be set before the client starts.
  auto fake = net::makeEnetTransport();
  std::string error;
  ASSERT_TRUE(fake->listen("127.0.0.1", 0, 4, error));
  s.port = fake->port();
  World& c1 = s.client("Bia");
  net::PeerId peer = 0;
  bool hello = false;
  // One round: a frame for the client, then everything the fake host has received. The first data
  // to arrive is taken as the hello without being read, and peer is kept for the replies.
  auto serve = [&] {
    s.frame();
    net::TransportEvent e;
    while (fake->poll(e)) {
      if (e.type == net::TransportEvent::Type::Connected) peer = e.peer;
      if (e.type == net::TransportEvent::Type::Data) hello = true;
    }
  };
  for (int i = 0; i < 300 && !hello; ++i) serve();
  ASSERT_TRUE(hello);
  // Frames the body properly, so that only its content is broken, and flushes at once because no
  // World drives this transport.
  auto send = [&](Msg type, const std::vector<uint8_t>& body, net::Channel ch = net::Channel::Reliable) {
    net::ByteWriter payload, packet;
    if (!body.empty()) payload.bytes(body.data(), body.size());
    net::proto::appendMessage(packet, type, payload);
    fake->send(peer, ch, packet.data());
    fake->flush();
  };
  send(Msg::Spawn, {1, 2});  // before the welcome
  // The first number is the client's id, so Bia is client 5 here and not the usual 1.
  send(Msg::Welcome, {5, 30});
  for (int i = 0; i < 10; ++i) serve();
  ASSERT_TRUE(Peers::nm(c1).isConnectedClient());
  const std::vector<std::vector<uint8_t>> bodies = {{}, {0xFF}, {1, 0, 0, 0, 0, 0}, std::vector<uint8_t>(2000, 0x81)};
  for (int type = 0; type <= 12; ++type)
    for (auto& b : bodies) {
      send(static_cast<Msg>(type), b);
      send(static_cast<Msg>(type), b, net::Channel::Unreliable);
    }
  {
    // A spawn of a real template whose state does not fit it.
    net::ByteWriter w;
    // Object 9, a prefab the client knows and owner 0 make a believable start, so the message gets
    // past the lookup and fails only on the state behind it.
    w.varU(9);
    net::writeU32(w, net::NetworkManager::prefabIdOf("Bike0"));
    w.varU(0);
    w.u8(0);
    for (int i = 0; i < 7; ++i) w.f32(0);
    w.varU(2);
    send(Msg::Spawn, w.data());
  }
  for (int i = 0; i < 30; ++i) serve();
  // The two sides differ on purpose: the host drops a peer that keeps sending rubbish, while the
  // client counts the bad messages and stays in the room.
  EXPECT_TRUE(Peers::nm(c1).isConnectedClient());
  EXPECT_GT(Peers::nm(c1).stats().malformed, 20u);
  EXPECT_TRUE(Peers::bikes(c1).empty()) << "nothing half-made stays behind";
}

#include "engine/scene/Pointer.h"
#include "game/motorcycle/butoesdoandroid.h"
#include "tests/integration/FaultyTransport.h"

TEST(Multiplayer, OverALossyJitteryLineRemoteBikesGlideAndChatArrivesOnceInOrder) {
  Peers s;
  // Holds plain pointers to transports that the Worlds own. They stay valid as long as no World is
  // removed, which this test does not do.
  std::vector<FaultyTransport*> lines;
  auto badLine = [&](uint32_t seed) {
    return [&lines, seed](World& w) {
      // The faulty line takes its time from the World's own network manager, so its delays follow
      // the stepped frames and not the wall clock. The manager is asked at each call, since it
      // goes on counting.
      auto t = std::make_unique<FaultyTransport>(net::makeEnetTransport(),
                                                 [&w] { return w.get<net::NetworkManager>().time(); },
                                                 FaultyTransport::Line{}, seed);
      // The pointer has to be noted before the move, which leaves t empty.
      lines.push_back(t.get());
      w.get<net::NetworkManager>().setTransport(std::move(t));
    };
  };
  // The transport is swapped in the setup step, before the session uses it. The seeds differ so
  // that the two ends do not share one pattern of losses.
  World& host = s.host("Ana", {}, badLine(11));
  World& c1 = s.client("Bia", {}, badLine(12));
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  s.run(0.5f);

  // Both ride off, one of them weaving; Bia chats as she goes.
  auto gas = [](World& w) { return dynamic_cast<PointerHandler*>(w.find("Forward")->getComponent<game::butoesdoandroid>()); };
  for (World* w : {&host, &c1}) gas(*w)->onPointerDown({7, {}});
  std::vector<std::string> said;
  float worstJump[2] = {0, 0};
  float fastest = 0;
  // Starts from where the copies are now. From zero, the first frame would record the distance to
  // the origin as a jump.
  Vector3 last[2] = {Peers::bikeOf(host, 1)->transform().position(), Peers::bikeOf(c1, 0)->transform().position()};
  for (int frame = 0; frame < 6 * 60; ++frame) {
    if (frame == 200)  // town speed reached: roll on
      for (World* w : {&host, &c1}) gas(*w)->onPointerUp({7, {}});
    // One line every 12 frames, at most 25, so the last goes out at frame 288 of 360. That leaves
    // time for resending before the lists are compared.
    if (frame % 12 == 0 && said.size() < 25) {
      said.push_back("line " + std::to_string(said.size()));
      say(c1, said.back());
    }
    s.frame();
    game::fisicaandamoto* seen[2] = {Peers::bikeOf(host, 1), Peers::bikeOf(c1, 0)};
    for (int i = 0; i < 2; ++i) {
      Vector3 p = seen[i]->transform().position();
      // Measures the step within one frame. At 20 m/s a smooth copy moves about 0.33 m in a
      // sixtieth of a second, so the 0.5 m limit leaves room for riding but not for a skip.
      worstJump[i] = std::max(worstJump[i], (p - last[i]).magnitude());
      last[i] = p;
    }
    fastest = std::max(fastest, Peers::bikeOf(c1, 1)->speed());
  }
  int lost = 0;
  for (auto* l : lines) lost += l->lost;
  EXPECT_GT(lost, 10) << "the line did lose packets";
  EXPECT_GT(fastest, 10.0f) << "the bikes were moving";
  EXPECT_LT(worstJump[0], 0.5f) << "Bia's bike as the host sees it";
  EXPECT_LT(worstJump[1], 0.5f) << "Ana's bike as Bia sees it";
  // And they are where their owners put them, about a tenth of a second ago.
  const float lag = (Peers::bikeOf(host, 1)->transform().position() - Peers::bikeOf(c1, 1)->transform().position()).magnitude();
  // Allows a quarter of a second of travel at top speed: with a fastest of 12 m/s the copy may
  // trail by 3 m.
  EXPECT_LT(lag, 0.25f * fastest);

  s.run(0.5f);
  std::vector<std::string> expected;
  for (auto& t : said) expected.push_back("Bia: " + t);
  // Comparing whole lists catches a lost, a doubled and a misplaced line alike.
  EXPECT_EQ(chat(host), expected);
  EXPECT_EQ(chat(c1), expected);
}

#include "game/online/SireneController.h"

TEST(Multiplayer, ASirenIsHeardOnEveryPeerAndByALateJoinerFromTheStart) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  auto siren = [](World& w, net::ClientId owner) {
    return Peers::bikeOf(w, owner)->gameObject().getComponentInChildren<game::SireneController>();
  };
  auto sounding = [&](World& w, net::ClientId owner) { return siren(w, owner)->source->isPlaying(); };
  siren(c1, 1)->StartStopSirene();
  // The host tries to write its copy of Bia's switch. The write must report failure, and Bia's
  // siren must still be heard afterwards.
  EXPECT_FALSE(siren(host, 1)->isSireneActive.setValue(false)) << "only its owner switches it";
  s.run(0.3f);
  EXPECT_TRUE(sounding(c1, 1));
  EXPECT_TRUE(sounding(host, 1));
  EXPECT_FALSE(sounding(host, 0));

  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  // A single frame is enough: the joiner gets the switch as part of the bike's state and does not
  // wait for the next change.
  s.frame();
  EXPECT_TRUE(sounding(late, 1));

  // Off and on again within one tick: every copy ends with the last word.
  siren(c1, 1)->StartStopSirene();
  siren(c1, 1)->StartStopSirene();
  siren(c1, 1)->StartStopSirene();
  s.run(0.3f);
  // The siren was on, so three presses give off, on, off. A peer that missed or repeated one of
  // them would still be sounding.
  for (World* w : {&host, &c1, &late}) EXPECT_FALSE(sounding(*w, 1));
}

#include "game/online/SirenLights.h"

// The Patrol 900 carries two sirens and the lights: what its owner switches
// is heard and seen on every copy of it, a late joiner's from its first frame.
TEST(Multiplayer, ThePatrolsSirensAndLightsReachEveryPeerAndALateJoiner) {
  Peers s;
  World& host = s.host("Ana");
  // The saved bike choice makes Bia ride Bike3, the model that carries these parts; the assertion
  // on the template name confirms that the host spawned it.
  World& c1 = s.client("Bia", {{"IdBike", "3"}});
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  ASSERT_EQ(Peers::bikeOf(host, 1)->gameObject().templateName(), "Bike3");
  auto siren = [](World& w) { return Peers::bikeOf(w, 1)->gameObject().getComponentInChildren<game::SireneController>(); };
  auto yelp = [](World& w) { return Peers::bikeOf(w, 1)->gameObject().getComponentInChildren<game::tornel>(); };
  auto lights = [](World& w) { return Peers::bikeOf(w, 1)->gameObject().getComponentInChildren<game::SirenLights>(); };
  ASSERT_TRUE(siren(host) && yelp(host) && lights(host));
  EXPECT_EQ(lights(host)->lit(), 0) << "dark until a siren is on";
  // Both colours flash in turn on a copy that only reads the switch.
  auto flashes = [&](World& w) {
    // Collects the states shown over 30 frames, half a second. The result must be exactly 1 and 2:
    // both colours appear, and the dark state 0 does not occur while a siren is on.
    std::set<int> seen;
    for (int i = 0; i < 30; ++i) {
      s.frame();
      seen.insert(lights(w)->lit());
      // The path starts with the bike's own name, so the lamps of this bike are looked up and not
      // those of another. A hidden lamp is expected not to be found.
      const bool red = w.find(Peers::bikeOf(w, 1)->gameObject().name() + "/SirenLights/Red") != nullptr;
      EXPECT_EQ(red, lights(w)->lit() == 1) << "the red lamps show exactly while red is lit";
    }
    return seen == std::set<int>{1, 2};
  };
  siren(c1)->StartStopSirene();
  s.run(0.3f);
  for (World* w : {&host, &c1}) {
    EXPECT_TRUE(siren(*w)->source->isPlaying());
    EXPECT_FALSE(yelp(*w)->source->isPlaying()) << "the yelp is a switch of its own";
    EXPECT_TRUE(flashes(*w));
  }
  // The first siren is still on, so this also shows that the two can sound together.
  yelp(c1)->StartStopSirene();
  s.run(0.3f);
  EXPECT_TRUE(yelp(host)->source->isPlaying());

  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  s.frame();
  EXPECT_TRUE(siren(late)->source->isPlaying());
  EXPECT_TRUE(yelp(late)->source->isPlaying());
  EXPECT_TRUE(flashes(late));

  siren(c1)->StartStopSirene();
  yelp(c1)->StartStopSirene();
  s.run(0.3f);
  for (World* w : {&host, &c1, &late}) {
    EXPECT_FALSE(siren(*w)->source->isPlaying());
    EXPECT_FALSE(yelp(*w)->source->isPlaying());
    // Dark again only now that both switches are off, on the joiner's copy as well.
    EXPECT_EQ(lights(*w)->lit(), 0);
  }
}
