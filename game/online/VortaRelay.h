#pragma once
// The room manager of the game scene. When it starts it reads the game mode
// ("Mode") and brings the networked layer up: 0 hosts an online room, 1 joins
// one (both arrive with the online services; until then they say so and leave
// the layer down), 2 hosts offline on the loopback address. A run started
// with --join skips the dispatch and joins that address directly.
#include <string>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"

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
  int mode = -1;
  bool isInBackground = false;

  static constexpr const char* kOfflineAddress = "127.0.0.1";
  static constexpr int kOfflinePort = 27015;

  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;
  void onApplicationFocus(bool hasFocus) override;

  void CreateRelay(bool createLobby, bool willAppearloadingScreen);
  void JoinRelay(const std::string& lobbyId);
  void CreateServerLocal();
  // Joins a host by address, without lobby or relay.
  void JoinDirect(const std::string& address, int port);
  void DestroyThis();

 private:
  void subscribe(bool client);
  int subs_[5] = {0, 0, 0, 0, 0};
  bool subscribed_ = false;
};

}  // namespace moto::game
