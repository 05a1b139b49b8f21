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


#include "engine/platform/Application.h"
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
  auto* panel = w.findObjectOfType<game::laelekk>();
  std::vector<std::string> out;
  if (!panel || !panel->scroll || panel->scroll->transform().childCount() == 0) return out;
  for (Transform* line : panel->scroll->transform().child(0)->children())
    out.push_back(game::displayedText(&line->gameObject()));
  return out;
}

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
  s.run(0.3f);
  say(host, "hi Bia");
  s.run(0.3f);
  for (World* w : {&host, &c1})
    EXPECT_EQ(chat(*w), (std::vector<std::string>{"Bia: hello all", "Ana: hi Bia"})) << w->sceneName();

  // Each peer shows the other's name, 2.5 m over the other's bike, and none over its own.
  for (auto [w, other, name] : {std::tuple{&host, 1, "Bia"}, std::tuple{&c1, 0, "Ana"}}) {
    auto* bike = Peers::bikeOf(*w, static_cast<net::ClientId>(other));
    ASSERT_TRUE(bike && bike->NamePlate);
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
  s.run(0.5f);
  World& late = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(3); }));
  s.run(0.3f);
  auto* bia = Peers::bikeOf(late, 1);
  ASSERT_TRUE(bia);
  EXPECT_EQ(bia->message.value().str(), "before you came");
  EXPECT_TRUE(chat(late).empty()) << "what was said before is not replayed as a new line";
  EXPECT_EQ(bia->playerName.value().str(), "Bia");
  EXPECT_LT((bia->transform().position() - Peers::bikeOf(c1, 1)->transform().position()).magnitude(), 0.05f);

  s.remove(c1);  // Bia quits
  ASSERT_TRUE(s.runUntil(3, [&] { return Peers::bikes(host).size() == 2 && Peers::bikes(late).size() == 2; }));
  EXPECT_FALSE(Peers::bikeOf(host, 1));
  EXPECT_FALSE(Peers::bikeOf(late, 1));
  EXPECT_EQ(Peers::nm(host).connectedClients(), (std::vector<net::ClientId>{0, 2}));
  EXPECT_FALSE(Peers::nm(host).playerObject(1));
}

TEST(Multiplayer, WhenTheHostLeavesEveryClientStopsAndIsTold) {
  Peers s;
  World& host = s.host("Ana");
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return s.everyoneSeesBikes(2); }));
  int stopped = 0;
  Peers::nm(c1).onClientStopped.subscribe([&](bool) { ++stopped; });
  s.remove(host);
  ASSERT_TRUE(s.runUntil(3, [&] { return !Peers::nm(c1).isListening(); }));
  s.run(0.1f);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(c1.get<Preferences>().getString("error"), "O Host fechou o servidor.");
  // The host's bike went with the session; our own stays where it was.
  EXPECT_FALSE(Peers::bikeOf(c1, 0));
}

TEST(Multiplayer, RefusedPlayersAreToldWhy) {
  struct Case {
    const char* what;
    std::function<void(RawPeer&, World&)> hello;  // a raw hello; null: a real client with a setup
    std::function<void(World&)> setup;
    const char* reason;
  } cases[] = {
      {"another game version", nullptr, [](World& w) { Peers::nm(w).appVersion = "0.0.1-old"; }, "Game version 0.0.1-old"},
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
    Peers s;
    World& host = s.host("Ana");
    if (c.setup) {
      World& cl = s.client("Bia", {}, c.setup);
      ASSERT_TRUE(s.runUntil(5, [&] { return !Peers::nm(cl).refusedReason().empty(); }));
      EXPECT_FALSE(Peers::nm(cl).isListening());
      EXPECT_NE(Peers::nm(cl).refusedReason().find(c.reason), std::string::npos) << Peers::nm(cl).refusedReason();
      EXPECT_EQ(cl.get<Preferences>().getString("error"), Peers::nm(cl).refusedReason());
      EXPECT_TRUE(Peers::bikes(cl).empty());
    } else {
      RawPeer p;
      ASSERT_TRUE(p.connect(s.port, [&] { s.frame(); }));
      c.hello(p, host);
      ASSERT_TRUE(p.until([&] { s.frame(); }, [&] { return p.disconnected; }));
      const RawMessage* refuse = p.first(Msg::Refuse);
      ASSERT_TRUE(refuse);
      net::ByteReader r(refuse->body);
      EXPECT_NE(r.text().find(c.reason), std::string::npos);
      EXPECT_FALSE(p.first(Msg::Welcome));
    }
    EXPECT_EQ(Peers::nm(host).connectedClients().size(), 1u);
  }

  // A full room: the host's own place counts.
  Peers s;
  World& host = s.host("Ana", {}, [](World& w) { w.get<net::NetworkManager>().maxPlayers = 2; });
  Peers::nm(host).maxPlayers = 2;
  World& c1 = s.client("Bia");
  ASSERT_TRUE(s.runUntil(5, [&] { return Peers::bikes(host).size() == 2; }));
  World& c2 = s.client("Caio");
  ASSERT_TRUE(s.runUntil(5, [&] { return !Peers::nm(c2).refusedReason().empty(); }));
  EXPECT_NE(Peers::nm(c2).refusedReason().find("The room is full (2 players)"), std::string::npos);
  EXPECT_TRUE(Peers::nm(c1).isConnectedClient());
}
