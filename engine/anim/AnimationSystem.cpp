/*
 * Runs a world's animators and rigs from two phase hooks and registers the loaders for clips and
 * controllers. Animators and rig builders are held as plain pointers that the system does not own,
 * so each must be removed before it is destroyed. Controllers fetch their clips back through the
 * world's assets.
 */
#include "engine/anim/AnimationSystem.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/anim/RigBuilder.h"
#include "engine/core/AssetName.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

namespace moto {

AnimationSystem::AnimationSystem(World& world) : world_(world) {
  animHook_ = world_.addPhaseHook(Phase::Animators, "AnimationSystem", [this] { animate(world_.time().deltaTime()); });
  rigHook_ = world_.addPhaseHook(Phase::Rigs, "AnimationSystem", [this] { applyRigs(); });
}

AnimationSystem::~AnimationSystem() {
  // The hooks capture this, so they must not outlive the system.
  world_.removePhaseHook(animHook_);
  world_.removePhaseHook(rigHook_);
}

// Adding twice has no effect; a duplicate would be evaluated twice a frame.
void AnimationSystem::add(Animator* a) {
  if (std::find(animators_.begin(), animators_.end(), a) == animators_.end()) animators_.push_back(a);
}
void AnimationSystem::remove(Animator* a) { std::erase(animators_, a); }
void AnimationSystem::add(RigBuilder* r) {
  if (std::find(rigs_.begin(), rigs_.end(), r) == rigs_.end()) rigs_.push_back(r);
}
void AnimationSystem::remove(RigBuilder* r) { std::erase(rigs_, r); }

void AnimationSystem::animate(float dt) {
  // Rigs restore their pose before any animator evaluates. Indexing, unlike iterators, stays valid
  // if a call adds an entry and the vector reallocates.
  for (size_t i = 0; i < rigs_.size(); ++i) rigs_[i]->restorePose();
  for (size_t i = 0; i < animators_.size(); ++i) animators_[i]->evaluate(dt);
}

void AnimationSystem::applyRigs() {
  for (size_t i = 0; i < rigs_.size(); ++i) rigs_[i]->evaluate();
}

namespace {

// ctx must be the World passed beside this function below.
std::shared_ptr<AnimationClip> loadClip(void* ctx, const std::string& name) {
  return static_cast<World*>(ctx)->assets().get<AnimationClip>(name);
}

}  // namespace

void registerAnimationAssets(World& world) {
  // Makes repeated calls harmless; checking one type is enough because both loaders are registered
  // together.
  if (world.assets().hasLoader(std::type_index(typeid(AnimationClip)))) return;
  World* w = &world;
  world.assets().registerLoader<AnimationClip>([w](const std::string& name) {
    return AnimationClip::loadFromContent(w->content().dir(), name);
  });
  world.assets().registerLoader<AnimatorController>([w](const std::string& name) -> std::shared_ptr<AnimatorController> {
    if (!isAssetName(name))
      throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
    std::ifstream in(w->content().dir() + "/anim/controllers/" + name + ".json");
    if (!in) return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    try {
      return AnimatorController::fromJson(ss.str(), name, &loadClip, w);
    } catch (const std::exception& e) {
      throw std::runtime_error("anim/controllers/" + name + ".json: " + e.what());
    }
  });
}

}  // namespace moto
