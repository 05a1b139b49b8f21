#pragma once
// The ad SDK's places in the engine's frame start: banners take their place
// before the interface hit-tests; after it, the foreground/background notice,
// then the SDK's own tick (load time-outs, the full-screen ad's controls).
#include "engine/scene/Phase.h"

namespace moto::ads {

inline const Phase kBannerLayoutPhase = definePhase("BannerLayout", Phase::ScriptedInput);
inline const Phase kAppStatePhase = definePhase("AppState", Phase::UiPointers);
inline const Phase kAdsPhase = definePhase("Ads", kAppStatePhase);

}  // namespace moto::ads
