#pragma once
// The per-World system that runs animation after the routines: every enabled
// Animator (Phase::Animators), then every enabled RigBuilder (Phase::Rigs),
// each in the order they were enabled.
#include <vector>

namespace moto {

class World;
class Animator;
class RigBuilder;

class AnimationSystem {
 public:
  explicit AnimationSystem(World& world);
  ~AnimationSystem();
  AnimationSystem(const AnimationSystem&) = delete;
  AnimationSystem& operator=(const AnimationSystem&) = delete;

  void add(Animator* a);
  void remove(Animator* a);
  void add(RigBuilder* r);
  void remove(RigBuilder* r);
  const std::vector<Animator*>& animators() const { return animators_; }
  const std::vector<RigBuilder*>& rigBuilders() const { return rigs_; }

  // What the phase hooks run; public so tools and benchmarks can drive them.
  void animate(float dt);
  void applyRigs();

 private:
  World& world_;
  int animHook_ = 0, rigHook_ = 0;
  std::vector<Animator*> animators_;
  std::vector<RigBuilder*> rigs_;
};

// Registers the clip and controller asset loaders with the World. Idempotent.
void registerAnimationAssets(World& world);

}  // namespace moto
