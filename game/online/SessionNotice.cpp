#include "game/online/SessionNotice.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/online/FailureText.h"
#include "game/online/porradadejogadoronli.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void SessionNotice::start() {
  // "error" stays as written (the report reads it); the text last shown is
  // remembered beside it, so each failure is told once, here alone.
  auto& prefs = world().get<Preferences>();
  const std::string message = prefs.getString("error", "");
  if (message.empty() || message == prefs.getString(porradadejogadoronli::kShownKey, "") || !panel) return;
  prefs.setString(porradadejogadoronli::kShownKey, message);
  if (text) setDisplayedText(text.get(), describeOnlineFailure(world(), message));
  panel->setActive(true);
}

void SessionNotice::Close() {
  if (panel) panel->setActive(false);
}

}  // namespace moto::game
