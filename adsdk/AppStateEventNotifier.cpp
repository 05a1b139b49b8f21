/*
 * Compares the window's focus with the last known state once a frame, and raises the event only
 * when the two differ.
 */
#include "adsdk/AppStateEventNotifier.h"

#include "adsdk/AdPhases.h"
#include "engine/scene/World.h"

namespace moto::ads {

AppStateEventNotifier::AppStateEventNotifier(World& world) : world_(world) {
  // Taken without raising anything, so the first event is a real change.
  state_ = world_.focused() ? AppState::Foreground : AppState::Background;
  // After the window has reported this frame's focus changes.
  hook_ = world_.addPhaseHook(kAppStatePhase, "AppStateEventNotifier", [this] {
    const AppState now = world_.focused() ? AppState::Foreground : AppState::Background;
    if (now == state_) return;
    state_ = now;
    AppStateChanged.Invoke(now);
  });
}

AppStateEventNotifier::~AppStateEventNotifier() { world_.removePhaseHook(hook_); }

}  // namespace moto::ads
