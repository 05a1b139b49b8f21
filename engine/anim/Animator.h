#pragma once
// Runs an AnimatorController on the bones below its object: every frame, in the
// World's animation phases (Animators, then Rigs) (after routines, before lateUpdate, and before the
// rigs), it moves each layer's state machine on and writes the sampled local
// rotations and positions of the bones its clips name. Bones no clip names are
// left alone. Content:
//   {"type": "Animator", "controller": "Rider", "speed": 1}
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace moto {

class AnimationClip;
class AnimatorController;
class Transform;

struct AnimatorClipInfo {
  const AnimationClip* clip = nullptr;
  float weight = 0;
  const std::string& name() const;
};

class Animator : public Component {
 public:
  float speed = 1;

  const std::shared_ptr<AnimatorController>& controller() const { return controller_; }
  // Replaces the controller: parameters take their defaults, layers their default states.
  void setController(std::shared_ptr<AnimatorController> c);

  // Parameters by name; an unknown name is logged once and ignored (reads give 0/false).
  void setFloat(std::string_view name, float v);
  void setInteger(std::string_view name, int v);
  void setBool(std::string_view name, bool v);
  void setTrigger(std::string_view name);
  void resetTrigger(std::string_view name);
  float getFloat(std::string_view name) const;
  int getInteger(std::string_view name) const;
  bool getBool(std::string_view name) const;
  bool hasParameter(std::string_view name) const;

  // Jumps to a state now (no fade), at the given normalised time.
  void play(std::string_view state, int layer = 0, float normalizedTime = 0);
  // Fades from the current state into `state` over `duration` seconds.
  void crossFade(std::string_view state, float duration, int layer = 0);

  int layerCount() const;
  // The clips of the layer's current state with a weight above zero, in the
  // state's motion order (during a cross-fade: still the state being left).
  std::vector<AnimatorClipInfo> currentClips(int layer = 0) const;
  std::string currentStateName(int layer = 0) const;
  float normalizedTime(int layer = 0) const;
  bool isInTransition(int layer = 0) const;

  // One step of `dt` seconds (scaled by speed): state machines, then the pose.
  // The Animators phase calls this with the frame time.
  void evaluate(float dt);

  void reflect(Fields& f) override;
  void awake() override;
  void onEnable() override;
  void onDisable() override;

 private:
  struct Playing {
    int state = -1;
    float time = 0;  // seconds into the state (before wrapping by the clip)
  };
  struct LayerRun {
    Playing current, next;
    float fade = 0, fadeDuration = 0;
    bool fading = false;
  };
  int param(std::string_view name) const;
  void startFade(LayerRun& run, int layer, int to, float duration);
  void advance(int layer, float dt);
  // Adds the weighted pose of one playing state to the accumulators.
  void accumulate(int layer, const Playing& p, float weight);
  void motionWeights(int layer, int state, std::vector<float>& out) const;
  // The bone slots of a clip's tracks, found once per clip.
  const std::vector<int>& bindings(const AnimationClip& clip);
  int slotFor(const std::string& path);
  // The bone a slot names: found below us once, again only if it was destroyed.
  Transform* bone(int slot);

  std::shared_ptr<AnimatorController> controller_;
  std::vector<float> params_;
  std::vector<LayerRun> layers_;
  mutable std::vector<bool> warned_;
  struct BoneSlot {
    std::string path;
    Ref<GameObject> object;  // null and not destroyed: looked for and not there
    bool looked = false;
  };
  std::vector<BoneSlot> slots_;
  std::unordered_map<std::string, int> slotIndex_;  // only while binding a clip
  struct ClipBinding {
    const AnimationClip* clip = nullptr;
    size_t trackCount = 0;
    std::vector<int> slots;  // one per track
  };
  std::vector<ClipBinding> clipBindings_;
  struct Accum {
    Transform* bone = nullptr;
    Quaternion rot{0, 0, 0, 0};
    Vector3 pos;
    float rotWeight = 0, posWeight = 0;
    uint32_t pass = 0;  // the layer pass that last touched it
  };
  std::vector<Accum> accum_;      // one per slot
  std::vector<int> touched_;      // slots of this pass, in the order first touched
  uint32_t pass_ = 0;
  std::vector<float> weights_;
  bool registered_ = false;
};

}  // namespace moto
