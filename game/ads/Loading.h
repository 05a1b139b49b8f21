#pragma once
// The start-up loading screen and its advertising-consent record ("npa": -1
// no choice, 0 accepted, 1 refused). A player who has never chosen is asked:
// the popup comes up with time stopped and only the player's own answer is
// stored. After `loadingDelay` seconds of game time the scene at position 1 of
// the scene list loads in the background.
#include <string>

#include "engine/ui/Slider.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"


namespace moto::game {

class Loading : public Component {
 public:
  static constexpr const char* kConsentKey = "npa";
  static constexpr int kNoChoice = -1, kAccepted = 0, kRefused = 1;

  float loadingDelay = 2;
  Ref<GameObject> GDPR_Popup;
  // Where the privacy-policy button leads; set with the scene.
  std::string privacyPolicyUrl;
  // Optional: a bar that fills while the next scene gets ready.
  Ref<Slider> progressBar;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;

  void OnUserClickAccept();
  void OnUserClickCancel();
  void OnUserClickPrivacyPolicy();

  bool popupShown() const;

 private:
  Routine consentCheck();
  Routine startGame();
  void record(int choice);
  double startedAt_ = 0;
};

// A menu panel and the ads-settings button, which forgets the consent choice
// and goes back through the loading screen so the player is asked again.
class UIManager : public Component {
 public:
  Ref<GameObject> panelMenu;

  void reflect(Fields& f) override { f("panelMenu", panelMenu); }
  void awake() override;
  void ShowMenu();
  void HideMenu();
  void OnUserClickAdsSettings();
};

}  // namespace moto::game
