#pragma once
// The room manager of the game scene. When it starts it reads the game mode
// ("Mode") and brings the networked layer up: 0 hosts an online room (a relay
// allocation, a lobby carrying its join code, the layer as host over the
// relay), 1 joins the chosen lobby through its host's relay, 2 hosts offline
// on the loopback address. A run started with --join skips the dispatch and
// joins that address directly. An online host keeps its lobby alive and
// leaves when the game stays in the background.
#include <string>

#include "engine/core/Routine.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "services/client/ServicesClient.h"

namespace moto::game {

// Where --join points (set by the game's command line, read by VortaRelay).
struct DirectJoin {
  std::string address;
  int port = 27015;
  bool wanted = false;
};

class VortaRelay : public net::NetworkBehaviour {
 public:
  Ref<GameObject> loadingScreen;
  services::Lobby lobby;           // the lobby this peer created or joined
  services::Allocation lobbyAll;   // the relay allocation this host created
  int mode = -1;
  bool isInBackground = false;

  static constexpr const char* kOfflineAddress = "127.0.0.1";
  static constexpr int kOfflinePort = 27015;

  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;
  // Stored under "error" when the watchdog ends a room left in the background.
  static constexpr const char* kBackgroundMessage =
      "The room was closed: the game was in the background for more than 10 seconds.";
  void onApplicationFocus(bool hasFocus) override;
  // On a desktop the background is the window hidden or minimised, which no
  // focus change reports: followed every frame.
  void update() override;

  void CreateRelay(bool createLobby, bool willAppearloadingScreen);
  void JoinRelay(const std::string& lobbyId);
  void CreateServerLocal();
  // Joins a host by address, without lobby or relay.
  void JoinDirect(const std::string& address, int port);
  void DestroyThis();

  // How players reach this game's rooms, in the lobby's "TRANSPORTS" (public):
  // "dtls" (the TURN relay: desktop players), "ws" (the WebSocket relay: every
  // player, browsers too), space-separated. A lobby without it is a desktop
  // host's from before the WebSocket relay: "dtls".
  static std::string transportsOffered(bool udp, bool webSocket);
  // Whether this game can reach the lobby's host.
  static bool reachable(const services::Lobby& lobby);

  Routine LobbyHeartBeat(std::string lobbyID, float waitTimeSeconds);
  Routine Checker();

 private:
  Routine hosting(bool createLobby, bool willAppearloadingScreen);
  Routine joining(std::string lobbyId);
  // A failure of the services that sends the player back to the menu with `text`.
  void backToMenu(const std::string& text, const std::string& message);
  void leave();
  bool relayData(const services::RelayNodeInfo& node, const services::RelayCredentials& c, bool host,
                 const std::string& peerHost, int peerPort, const std::string& webSocketUrl,
                 const std::string& joinCode = "");
  void subscribe(bool client);
  Subscription subs_[5];  // the network manager's session events, while a session of ours runs
};

}  // namespace moto::game
