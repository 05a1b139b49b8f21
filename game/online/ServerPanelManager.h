#pragma once
// One entry of the lobby list: the lobby's name, its player count and a fill
// indicator; its button joins the lobby.
#include <memory>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "services/client/ServicesClient.h"

namespace moto {
class Image;
class Sprite;
}  // namespace moto

namespace moto::game {

// A fill range (inclusive at both ends) and its picture; `color` tints the
// indicator too, so an entry reads at a glance without a picture.
struct PlayersIndicator {
  float min = 0, max = 1;
  std::shared_ptr<Sprite> img;
  Color color = Color::white();
  void reflect(Fields& f);
};

class ServerPanelManager : public Component {
 public:
  Ref<GameObject> ServerName;
  Ref<GameObject> PlayerCount;
  Ref<Image> Indicator;
  std::vector<PlayersIndicator> Indicators;
  bool simulate = false;
  float PlayerModifier = 0;
  services::Lobby lobby;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  void Join();

 private:
  void pick(float ratio);
};

}  // namespace moto::game
