// Sessions that can't start or carry on end with a clear word, not a wait: a
// host that never answers, and a game mode the game doesn't know.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/ui/TextDisplay.h"
#include "tests/integration/PeersFixture.h"

using namespace moto;
using namespace moto::peertest;

namespace {
bool anyErrorHas(World& w, const std::string& text) {
  const auto& errors = w.log().errors();
  return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(text) != std::string::npos; });
}
}  // namespace

TEST(SessionEnd, AHostThatNeverAnswersIsSaidToBeUnreachableWithinTheTimeOutAndThePlayerIsBackInTheMenu) {
  // A loopback port that nothing answers on.
  uint16_t port = 0;
  {
    auto t = net::makeEnetTransport();
    std::string error;
    ASSERT_TRUE(t->listen("127.0.0.1", 0, 1, error)) << error;
    port = t->port();
  }
  Peers s;
  s.port = port;
  World& bia = s.client("Bia", {}, [](World& w) { w.get<net::NetworkManager>().settings().silenceTimeoutMs = 2000; });
  s.frame();
  ASSERT_TRUE(Peers::nm(bia).isClient());
  // The time-out runs on the wall clock.
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  while (Peers::nm(bia).isListening() && elapsed() < 10) {
    s.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Peers::nm(bia).isListening());
  EXPECT_LT(elapsed(), 4.0);
  const std::string told = "could not reach the host";
  EXPECT_NE(Peers::nm(bia).endReason().find(told), std::string::npos) << Peers::nm(bia).endReason();
  EXPECT_TRUE(anyErrorHas(bia, told));
  EXPECT_NE(bia.get<Preferences>().getString("error").find(told), std::string::npos);
  ASSERT_TRUE(s.runUntil(2, [&] { return bia.sceneName() == "Menu" && bia.find("UI/SessionNotice"); }));
  EXPECT_NE(game::displayedText(bia.find("UI/SessionNotice/Text")).find(told), std::string::npos);
  EXPECT_TRUE(Peers::bikes(bia).empty());
}

TEST(SessionEnd, AnUnknownGameModeIsAnErrorLineAndTheGamePlaysOffline) {
  Peers s;
  World& w = s.make("Ana", {{"Mode", "7"}}, {});
  ASSERT_TRUE(s.runUntil(3, [&] { return Peers::bikes(w).size() == 1; }));
  EXPECT_TRUE(Peers::nm(w).isHost());
  EXPECT_TRUE(anyErrorHas(w, "Unknown game mode 7"));
}
