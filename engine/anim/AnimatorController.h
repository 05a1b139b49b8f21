#pragma once
// The state machine an Animator runs: parameters, layers of states (a clip, or
// a one-dimensional blend of clips on a float parameter) and transitions with
// conditions, exit times and cross-fade durations. File
// content/anim/controllers/<name>.json:
//   {"parameters": [{"name": "Speed", "type": "Float", "default": 0},
//                   {"name": "isAirborne", "type": "Bool"}, {"name": "Jump", "type": "Trigger"}],
//    "layers": [{"name": "Base", "weight": 1, "defaultState": "Idle",
//      "states": [
//        {"name": "Idle", "clip": "MotoIdle", "speed": 1,
//         "transitions": [{"to": "Ride", "duration": 0.25, "exitTime": -1,
//                          "conditions": [{"parameter": "Speed", "mode": "Greater", "threshold": 0.5}]}]},
//        {"name": "Ride", "blend": {"parameter": "Speed",
//                                    "motions": [{"clip": "MotoIdleToStart", "threshold": 0},
//                                                {"clip": "MotoRide", "threshold": 15}]}}]}]}
// Condition modes: Greater, Less, Equals, NotEqual (numbers), If, IfNot (bools
// and triggers). exitTime is the normalised time of the state from which the
// transition may fire (negative: any time); a transition without conditions
// needs one. A transition's "from": "Any" on the layer's "anyState" list fires
// from every state but its target.
#include <memory>
#include <string>
#include <vector>

namespace moto {

class AnimationClip;

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class AnimatorConditionMode { Greater, Less, Equals, NotEqual, If, IfNot };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultValue = 0;
};

struct AnimatorCondition {
  int parameter = -1;  // index into parameters
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
};

struct AnimatorTransition {
  int to = -1;  // state index in the layer
  float duration = 0.25f;
  float exitTime = -1;
  std::vector<AnimatorCondition> conditions;
};

struct AnimatorMotion {
  std::shared_ptr<AnimationClip> clip;
  float threshold = 0;
};

struct AnimatorState {
  std::string name;
  float speed = 1;
  // One motion for a plain clip; several, ascending thresholds, for a blend.
  std::vector<AnimatorMotion> motions;
  int blendParameter = -1;
  std::vector<AnimatorTransition> transitions;
};

struct AnimatorLayer {
  std::string name;
  float weight = 1;
  int defaultState = 0;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyState;
  int findState(const std::string& name) const;
};

class AnimatorController {
 public:
  std::string name;
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorLayer> layers;

  int findParameter(const std::string& name) const;

  // Clips are looked up by name through `clipLoader` (null result: no such clip).
  // Throws std::runtime_error naming what is wrong.
  using ClipLoader = std::shared_ptr<AnimationClip> (*)(void* ctx, const std::string& name);
  static std::shared_ptr<AnimatorController> fromJson(const std::string& text, const std::string& name,
                                                      ClipLoader clipLoader, void* ctx);
};

}  // namespace moto
