#include "game/online/SessionNotice.h"

#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void SessionNotice::start() {
  auto& prefs = world().get<Preferences>();
  const std::string message = prefs.getString("error", "");
  if (message.empty() || !panel) return;
  if (text) setDisplayedText(text.get(), message);
  panel->setActive(true);
  prefs.setString("error", "");
}

void SessionNotice::Close() {
  if (panel) panel->setActive(false);
}

}  // namespace moto::game
