#include "game/online/SessionNotice.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/online/porradadejogadoronli.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void SessionNotice::start() {
  // "error" stays as written (the report reads it); the online screen, which
  // starts after this one, marks the text as shown.
  auto& prefs = world().get<Preferences>();
  const std::string message = prefs.getString("error", "");
  if (message.empty() || message == prefs.getString(porradadejogadoronli::kShownKey, "") || !panel) return;
  if (text) setDisplayedText(text.get(), message);
  panel->setActive(true);
}

void SessionNotice::Close() {
  if (panel) panel->setActive(false);
}

}  // namespace moto::game
