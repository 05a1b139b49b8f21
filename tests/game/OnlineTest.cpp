// Online rooms as players meet them: the room-name check, the failures that
// send a player back to the menu with the "error" text, and a host and a
// joiner going from the menu's online screen into one room through a real
// moto-services and a real coturn relay.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <thread>

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/online/OnlineServices.h"
#include "game/online/ServerPanelManager.h"
#include "game/online/VortaRelay.h"
#include "game/online/porradadejogadoronli.h"
#include "game/ui/TextDisplay.h"
#include "net/NetworkManager.h"
#include "services/server/Server.h"
#include "tests/game/RideFixture.h"
#include "tests/net/RelayFixture.h"

using namespace moto;
using namespace moto::game;

namespace {

TEST(LobbyBrowser, RoomNamesAreJudgedByTheirUtf16UnitsLowBits) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"ab", true},
      {"a", false},
      {"abcdefghijkl", true},
      {"abcdefghijklm", false},
      {"a b", false},                   // a space is 32
      {"Sala_01:@", true},              // between '0' and 'z', letters or not
      {"A\xC5\x81", true},              // U+0141: low bits 65
      {"A\xC3\xA7", false},             // U+00E7: low bits 231
      {"ab\x0b !", true},               // the end marker stops the check
      {"\xF0\x9F\x8F\x8D", false},      // one emoji: two surrogate units that fail
  };
  for (auto& c : cases) EXPECT_EQ(porradadejogadoronli::acceptableName(c.name), c.ok) << c.name;
}

struct Game {
  std::unique_ptr<World> w = std::make_unique<World>(ridetest::gameWorldOptions());
  std::vector<std::string> lines;
  explicit Game(const std::string& services = "") {
    w->log().addSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
    w->get<OnlineServices>().configure(services);
    w->get<net::NetworkManager>().settings().listenPortOverride = 0;
  }
  Preferences& prefs() { return w->get<Preferences>(); }
  bool said(const std::string& s) const {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.find(s) != std::string::npos; });
  }
};

TEST(RoomManager, HostingWithoutServicesFailsAsARelayFailureAndTheMenuSaysSo) {
  Game g;
  g.prefs().setInt("Mode", 0);
  g.w->loadSceneNow("JogoCena");
  for (int i = 0; i < 5; ++i) g.w->frame(1.0f / 60);
  EXPECT_EQ(g.w->sceneName(), "Menu");
  g.w->frame(1.0f / 60);
  // "error" keeps the room manager's own words.
  const std::string error = g.prefs().getString("error", "");
  EXPECT_EQ(error.rfind("Não foi possivel estabelecer uma conexão com o servidor, por favor cheque sua conexão a internet. \n"
                        "Error message: online play is not configured",
                        0),
            0u)
      << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  // The menu tells it once, in one closable notice in the player's language;
  // the online screen stays shut and does not repeat it.
  ASSERT_TRUE(g.w->find("UI/SessionNotice")->activeSelf());
  EXPECT_EQ(displayedText(g.w->find("UI/SessionNotice/Text")),
            "Could not reach the online service. Please check your internet connection.\n"
            "Reason: online play is not configured: start the game with --services URL");
  EXPECT_EQ(g.w->find("UI/OnlinePanel"), nullptr) << "the online screen stays shut";
  g.w->find("UI/SessionNotice/Ok")->getComponent<Button>()->onClick.invoke(*g.w);
  g.w->frame(1.0f / 60);
  EXPECT_EQ(g.w->find("UI/SessionNotice"), nullptr) << "OK closes it";
  // Once: the next visit of the menu does not show it again.
  g.w->loadSceneNow("Menu");
  g.w->frame(1.0f / 60);
  g.w->frame(1.0f / 60);
  EXPECT_EQ(g.w->find("UI/SessionNotice"), nullptr);
}

TEST(RoomManager, AModeOtherThanZeroOneOrTwoIsAnErrorLineAndPlaysOffline) {
  for (int mode : {3, 7, -1}) {
    Game g;
    g.prefs().setInt("Mode", mode);
    g.w->loadSceneNow("JogoCena");
    for (int i = 0; i < 5; ++i) g.w->frame(1.0f / 60);
    EXPECT_EQ(g.w->sceneName(), "JogoCena");
    EXPECT_TRUE(g.w->get<net::NetworkManager>().isHost()) << mode;
    EXPECT_FALSE(g.w->findObjectOfType<VortaRelay>()->loadingScreen->activeSelf()) << mode;
    const auto& errors = g.w->log().errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return e.find("Unknown game mode " + std::to_string(mode)) != std::string::npos;
    })) << mode;
  }
}

// Steps the Worlds in real time, the relay's pace.
bool run(std::initializer_list<Game*> games, float seconds, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    for (Game* g : games) g->w->frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return done();
}

TEST(OnlineRoom, AHostFromTheMenuAndAJoinerFromTheListRideTogether) {
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  auto dir = std::filesystem::temp_directory_path() / ("moto-online-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  cfg.turnSecret = relay.secret;
  cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  Game host(server.url()), joiner(server.url());
  host.prefs().setString("playername", "Ana");
  joiner.prefs().setString("playername", "Bia");
  host.w->loadSceneNow("Menu");
  joiner.w->loadSceneNow("Menu");
  ASSERT_TRUE(run({&host, &joiner}, 5, [&] { return host.said("Login anônimo bem-sucedido!") && joiner.said("Login anônimo bem-sucedido!"); }));
  // The online screen's clean-up of old lobbies waited for the sign-in.
  run({&host, &joiner}, 0.3f, [] { return false; });
  EXPECT_TRUE(host.w->log().errors().empty()) << host.w->log().errors()[0];
  EXPECT_TRUE(joiner.w->log().errors().empty()) << joiner.w->log().errors()[0];

  // The host opens the online screen, names the room and hosts it.
  host.w->find("UI/Side/Online")->getComponent<Button>()->onClick.invoke(*host.w);
  host.w->find("UI/OnlinePanel/RoomName")->getComponent<InputField>()->setText("Sala16");
  host.w->find("UI/OnlinePanel/Host")->getComponent<Button>()->onClick.invoke(*host.w);
  auto& hostRoom = host.w->get<OnlineServices>();
  ASSERT_TRUE(run({&host}, 8, [&] { return !hostRoom.joinCode.empty() && host.w->get<net::NetworkManager>().isHost(); }));
  EXPECT_EQ(host.w->sceneName(), "JogoCena");
  EXPECT_EQ(host.prefs().getInt("LobbyMaxPlayers", 0), 5);

  // The joiner sees it in the list, 1 of 5, and joins it.
  joiner.w->find("UI/Side/Online")->getComponent<Button>()->onClick.invoke(*joiner.w);
  ASSERT_TRUE(run({&host, &joiner}, 5, [&] { return joiner.w->findObjectsOfType<ServerPanelManager>().size() == 1; }));
  run({&host, &joiner}, 0.1f, [] { return false; });
  auto* entry = joiner.w->findObjectsOfType<ServerPanelManager>()[0];
  EXPECT_EQ(displayedText(entry->ServerName.get()), "Sala16");
  EXPECT_EQ(displayedText(entry->PlayerCount.get()), "1/5");
  EXPECT_EQ(entry->lobby.data.count("START_KEY"), 0u) << "the join code reached a non-member";
  entry->Join();
  auto bikes = [](Game& g) { return g.w->findObjectsOfType<fisicaandamoto>().size(); };
  ASSERT_TRUE(run({&host, &joiner}, 10, [&] { return bikes(host) == 2 && bikes(joiner) == 2; }))
      << "host " << bikes(host) << " joiner " << bikes(joiner);
  EXPECT_TRUE(joiner.said("Joined Relay Server?: True"));
  EXPECT_TRUE(joiner.w->get<OnlineServices>().relay);
  EXPECT_FALSE(joiner.w->findObjectOfType<VortaRelay>()->loadingScreen->activeSelf());

  // The host closes the room: the joiner is told and goes back to the menu.
  host.w->loadScene("Menu");
  ASSERT_TRUE(run({&host, &joiner}, 8, [&] { return joiner.w->sceneName() == "Menu"; }));
  EXPECT_EQ(joiner.prefs().getString("error", "").rfind("O Host fechou o servidor", 0), 0u)
      << joiner.prefs().getString("error", "");
  server.stop();
  std::filesystem::remove_all(dir);
}

TEST(OnlineRoom, AJoinerThatNeverSignedInAsksNothingOfTheLobbyWhenItLeaves) {
  auto dir = std::filesystem::temp_directory_path() / ("moto-online-nosign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  Game g(server.url());
  g.prefs().setInt("Mode", 1);  // a join with no lobby chosen and no sign-in
  g.w->loadSceneNow("JogoCena");
  g.w->frame(1.0f / 60);
  g.w->frame(1.0f / 60);
  ASSERT_FALSE(g.w->get<OnlineServices>().client().isSignedIn());
  g.w->loadSceneNow("Empty");
  run({&g}, 1.0f, [] { return false; });
  // Neither a DELETE of lobby "" (two empty ids taken for the host) nor a
  // leave naming no lobby went out, so nothing failed.
  EXPECT_FALSE(g.said("Leaving the lobby")) << ::testing::PrintToString(g.lines);
  server.stop();
  std::filesystem::remove_all(dir);
}

// Game time passes quickly here: the watchdog counts game seconds.
void wait(Game& g, float seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
    g.w->frame(0.1f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(OnlineRoom, OnlyAGameOutOfSightEndsItsRoomAndTheHostIsToldWhy) {
  moto::testing::Relay relay;
  ASSERT_TRUE(relay.start()) << relay.error;
  auto dir = std::filesystem::temp_directory_path() / ("moto-online-bg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  services::ServerConfig cfg;
  cfg.signingSecret = services::randomHex(16);
  cfg.turnSecret = relay.secret;
  cfg.relays = {{"127.0.0.1", relay.coturn.dtlsPort(), relay.fingerprint}};
  services::ServicesServer server(cfg, services::openSqliteStore((dir / "s.sqlite").string()));
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  Game host(server.url());
  auto hostARoom = [&] {
    host.prefs().setInt("Mode", 0);
    host.prefs().setString("LobbyName", "Sala27");
    host.w->loadSceneNow("JogoCena");
    return run({&host}, 8, [&] { return host.w->get<net::NetworkManager>().isHost() && !host.w->get<OnlineServices>().joinCode.empty(); });
  };
  ASSERT_TRUE(hostARoom());

  // A desktop whose window merely loses the focus to another window keeps the room.
  host.w->setFocus(false);
  wait(host, 25);
  EXPECT_EQ(host.w->sceneName(), "JogoCena");
  EXPECT_TRUE(host.w->get<net::NetworkManager>().isHost());
  host.w->setFocus(true);

  // Minimised (out of sight) for more than 10 seconds: the room ends, and the host is told.
  host.w->setBackground(true);
  wait(host, 25);
  host.w->setBackground(false);
  EXPECT_EQ(host.w->sceneName(), "Menu");
  EXPECT_EQ(host.prefs().getString("error", ""), VortaRelay::kBackgroundMessage);
  host.w->frame(1.0f / 60);
  ASSERT_TRUE(host.w->find("UI/SessionNotice"));
  EXPECT_EQ(displayedText(host.w->find("UI/SessionNotice/Text")), VortaRelay::kBackgroundMessage);

  // On a phone losing the focus is going to the background.
  host.w->focusLossIsBackground = true;
  ASSERT_TRUE(hostARoom());
  host.w->setFocus(false);
  wait(host, 25);
  EXPECT_EQ(host.w->sceneName(), "Menu");
  server.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
