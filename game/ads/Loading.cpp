/*
 * Runs the start-up screen on two routines tied together by the time scale: one asks for consent
 * by setting it to 0, the other waits out the delay in game time and so stands still until an
 * answer sets it back to 1. The answer is kept in Preferences, where a later start finds it;
 * UIManager puts the no-choice value back so that the question returns.
 */
#include "game/ads/Loading.h"

#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Slider.h"

namespace moto::game {

void Loading::reflect(Fields& f) {
  f("loadingDelay", loadingDelay);
  f("GDPR_Popup", GDPR_Popup);
  f("privacyPolicyUrl", privacyPolicyUrl);
  f("progressBar", progressBar);
}

void Loading::start() {
  // Nothing is recorded here: a start is not a choice.
  if (GDPR_Popup) GDPR_Popup->setActive(false);
  // A scale left at 0 would keep both waits below from ending.
  world().time().setTimeScale(1);
  startedAt_ = world().time().frameTime();
  startRoutine(consentCheck());
  startRoutine(startGame());
}

void Loading::update() {
  if (!progressBar || loadingDelay <= 0) return;
  // Half a second into a delay of 2 gives 0.25; the guard above keeps a zero delay out of the
  // division.
  const double t = (world().time().frameTime() - startedAt_) / loadingDelay;
  progressBar->setValueWithoutNotify(static_cast<float>(t < 0 ? 0 : t > 1 ? 1 : t));
}

Routine Loading::consentCheck() {
  co_await WaitForSeconds{1};
  // The default makes a missing record and a stored -1 the same case.
  if (world().get<Preferences>().getInt(kConsentKey, kNoChoice) != kNoChoice) co_return;
  world().log().debug("No consent choice recorded: asking");
  if (GDPR_Popup) GDPR_Popup->setActive(true);
  // With the default delay of 2 the popup comes at 1 s, and the remaining second runs only after
  // an answer.
  world().time().setTimeScale(0);
}

Routine Loading::startGame() {
  co_await WaitForSeconds{loadingDelay};
  const auto& list = world().sceneList();
  if (list.size() < 2) {
    world().log().error("Loading: the scene list has no scene at position 1");
    co_return;
  }
  world().loadSceneAsync(list[1]);
}

void Loading::record(int choice) {
  world().get<Preferences>().setInt(kConsentKey, choice);
  if (GDPR_Popup) GDPR_Popup->setActive(false);
  world().time().setTimeScale(1);
}

void Loading::OnUserClickAccept() { record(kAccepted); }
void Loading::OnUserClickCancel() { record(kRefused); }

void Loading::OnUserClickPrivacyPolicy() {
  if (privacyPolicyUrl.empty()) {
    world().log().error("Loading: no privacy-policy address is set");
    return;
  }
  world().get<AppServices>().openURL(privacyPolicyUrl);
}

bool Loading::popupShown() const { return GDPR_Popup && GDPR_Popup->activeInHierarchy(); }

void UIManager::awake() { HideMenu(); }
void UIManager::ShowMenu() {
  if (panelMenu) panelMenu->setActive(true);
}
void UIManager::HideMenu() {
  if (panelMenu) panelMenu->setActive(false);
}

void UIManager::OnUserClickAdsSettings() {
  world().get<Preferences>().setInt(Loading::kConsentKey, Loading::kNoChoice);
  // The question lives on the loading screen, which leads back to the menu.
  const auto& list = world().sceneList();
  if (!list.empty()) world().loadScene(0);
  else world().loadScene("Menu");
}

}  // namespace moto::game
