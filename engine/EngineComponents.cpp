#include "engine/EngineComponents.h"

#include "engine/anim/AnimationSystem.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/RunReport.h"
#include "engine/render/Renderer.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"

namespace moto {

// Each engine folder registers its own types.
void registerPhysicsComponents(ComponentRegistry& r);
void registerAudioComponents(ComponentRegistry& r);
void registerRenderComponents(ComponentRegistry& r);
void registerUiComponents(ComponentRegistry& r);
void registerAnimComponents(ComponentRegistry& r);

void registerEngineComponents(ComponentRegistry& r) {
  // The engine's systems, made by each World's set-up in this order and torn
  // down in reverse: each may use those above it, in its life and in its
  // destructor.
  r.addSystem<Preferences>();
  r.addSystem<Input>();
  r.addSystem<Screen>();
  r.addSystem<PhysicsWorld>();
  r.addSystem<AnimationSystem>();
  r.addSystem<AudioMixer>();
  r.addSystem<AudioEngine>();
  r.addSystem<Renderer>();
  r.addSystem<UiSystem>();
  r.addSystem<RunReport>();
  registerPhysicsComponents(r);
  registerAudioComponents(r);
  registerRenderComponents(r);
  registerUiComponents(r);
  registerAnimComponents(r);
}

}  // namespace moto
