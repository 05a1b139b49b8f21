#pragma once
// The menu's lobby browser: lists the open rooms (public, with a free slot,
// oldest first, ten a page, the next page when the list is scrolled to its
// end), hosts a new room under the typed name and joins a listed one. Both
// store the choice and load the game scene, whose room manager acts on it.
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "services/client/ServicesClient.h"

namespace moto::game {

class porradadejogadoronli : public Component {
 public:
  Ref<GameObject> ContentParent;
  TemplateRef ServerPanelPrefab;
  Ref<GameObject> ServerName;
  Ref<GameObject> PlayerAmount;
  Ref<GameObject> warning;
  Ref<GameObject> status;  // says when online play is not configured, and the last online failure
  Ref<GameObject> panel;   // the online screen (the session notice, not this screen, tells a failure)
  std::vector<services::Lobby> lobbies;
  services::QueryLobbiesOptions queryOptions;
  services::QueryResponse response;
  bool refreshing = false;

  void reflect(Fields& f) override;
  void start() override;
  void Refresh();
  void Continue(float v);
  Routine LoadSalas();
  void Host();
  void Join(const std::string& lobby);

  // The host action's check of a room name (UTF-8 in; judged as UTF-16 code units).
  static bool acceptableName(const std::string& name);
  // The "error" text the menu showed last.
  static constexpr const char* kShownKey = "errorShown";

 private:
  Routine leaveLeftovers();
  Routine refresh();
  void addEntries(const std::vector<services::Lobby>& page);
  bool received_ = false;
};

}  // namespace moto::game
