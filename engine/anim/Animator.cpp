/*
 * Turns a controller's state machines into bone poses. Each evaluate step takes the layers in
 * order: advance picks transitions and moves the clocks, accumulate sums the weighted samples of
 * the current state and, in a fade, the next one, and the result is written to the bones before
 * the following layer starts. Parameters are kept as floats in the controller's own order, so
 * transitions and blends reach them by index. Clip tracks are tied to bones through slots that are
 * kept between frames, which spares a search by path on each one.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimationSystem.h"
#include "engine/anim/AnimatorController.h"
#include "engine/scene/World.h"

namespace moto {

// The empty string is static because the result is a reference and must outlive the call.
const std::string& AnimatorClipInfo::name() const {
  static const std::string none;
  return clip ? clip->name : none;
}

namespace {

// A state lasts as long as its longest clip. With no motions, or only zero lengths, it counts as 1
// second, so callers can divide by the result.
float stateLength(const AnimatorState& s) {
  float l = 0;
  for (const auto& m : s.motions) l = std::max(l, m.clip ? m.clip->length : 0.0f);
  return l > 0 ? l : 1.0f;
}

}  // namespace

// Params and layers are rebuilt to match the new controller index for index. Slots and clip
// bindings are kept, since they depend on clips and on paths below this object, not on the
// controller. A null controller leaves no layers, so the layer range checks turn calls away.
void Animator::setController(std::shared_ptr<AnimatorController> c) {
  controller_ = std::move(c);
  params_.clear();
  layers_.clear();
  warned_.clear();
  if (!controller_) return;
  for (const auto& p : controller_->parameters) params_.push_back(p.defaultValue);
  layers_.resize(controller_->layers.size());
  for (size_t i = 0; i < layers_.size(); ++i) layers_[i].current.state = controller_->layers[i].defaultState;
}

// Gives an index into params_, or -1, on which the setters do nothing and getFloat returns 0.
int Animator::param(std::string_view name) const {
  if (controller_) {
    for (size_t i = 0; i < controller_->parameters.size(); ++i)
      if (controller_->parameters[i].name == name) return static_cast<int>(i);
  }
  // Log an unknown name once per animator, not every frame.
  std::string key(name);
  static thread_local std::string last;
  if (last != key + describe()) {
    last = key + describe();
    world().log().error("Animator parameter '" + key + "' does not exist (" + describe() + ")");
  }
  return -1;
}

void Animator::setFloat(std::string_view n, float v) {
  if (int i = param(n); i >= 0) params_[i] = v;
}
// Stored as a float, so whole numbers are exact up to 16,777,216 either side of zero.
void Animator::setInteger(std::string_view n, int v) {
  if (int i = param(n); i >= 0) params_[i] = static_cast<float>(v);
}
void Animator::setBool(std::string_view n, bool v) {
  if (int i = param(n); i >= 0) params_[i] = v ? 1.0f : 0.0f;
}
// The trigger stays set across steps until a transition that tests it fires, or resetTrigger
// clears it.
void Animator::setTrigger(std::string_view n) { setBool(n, true); }
void Animator::resetTrigger(std::string_view n) { setBool(n, false); }
float Animator::getFloat(std::string_view n) const {
  int i = param(n);
  return i >= 0 ? params_[i] : 0.0f;
}
// Rounds to the nearest whole number, halves away from zero: 2.5 reads as 3.
int Animator::getInteger(std::string_view n) const { return static_cast<int>(std::lround(getFloat(n))); }
bool Animator::getBool(std::string_view n) const { return getFloat(n) != 0.0f; }
// Asks without logging, unlike the getters, so it suits parameters that may be absent.
bool Animator::hasParameter(std::string_view n) const {
  if (!controller_) return false;
  for (const auto& p : controller_->parameters)
    if (p.name == n) return true;
  return false;
}

int Animator::layerCount() const { return static_cast<int>(layers_.size()); }

void Animator::play(std::string_view state, int layer, float normalizedTime) {
  if (!controller_ || layer < 0 || layer >= layerCount()) return;
  int s = controller_->layers[layer].findState(std::string(state));
  if (s < 0) {
    world().log().error("Animator state '" + std::string(state) + "' does not exist (" + describe() + ")");
    return;
  }
  LayerRun& run = layers_[layer];
  // Normalised time becomes seconds: 0.5 in a state whose longest clip is 1.2 s starts at 0.6 s.
  // Any running fade is dropped.
  run.current = {s, normalizedTime * stateLength(controller_->layers[layer].states[s])};
  run.fading = false;
}

void Animator::crossFade(std::string_view state, float duration, int layer) {
  if (!controller_ || layer < 0 || layer >= layerCount()) return;
  int s = controller_->layers[layer].findState(std::string(state));
  if (s < 0) {
    world().log().error("Animator state '" + std::string(state) + "' does not exist (" + describe() + ")");
    return;
  }
  startFade(layers_[layer], layer, s, duration);
}

void Animator::startFade(LayerRun& run, int, int to, float duration) {
  if (run.fading) run.current = run.next;  // a new fade starts from where the last one was heading
  // With no duration the switch is immediate, so a running fade has a duration above zero.
  if (duration <= 0) {
    run.current = {to, 0};
    run.fading = false;
    return;
  }
  run.next = {to, 0};
  run.fade = 0;
  run.fadeDuration = duration;
  run.fading = true;
}

// Gives one weight per motion. Without a blend parameter only the first motion plays; otherwise
// the two motions whose thresholds surround the value share it, and values outside the range hold
// the end motion. Thresholds must ascend. With 0, 4 and 10, a value of 7 gives 0, 0.5 and 0.5.
void Animator::motionWeights(int layer, int state, std::vector<float>& out) const {
  const AnimatorState& s = controller_->layers[layer].states[state];
  out.assign(s.motions.size(), 0.0f);
  if (s.motions.empty()) return;
  if (s.blendParameter < 0 || s.motions.size() == 1) {
    out[0] = 1;
    return;
  }
  float v = params_[s.blendParameter];
  if (v <= s.motions.front().threshold) { out.front() = 1; return; }
  if (v >= s.motions.back().threshold) { out.back() = 1; return; }
  for (size_t i = 0; i + 1 < s.motions.size(); ++i) {
    float a = s.motions[i].threshold, b = s.motions[i + 1].threshold;
    if (v >= a && v <= b) {
      // No division by zero here: v is above the first threshold, so in ascending order the first
      // pair that holds it has a below v, even when thresholds repeat.
      float f = (v - a) / (b - a);
      out[i] = 1 - f;
      out[i + 1] = f;
      return;
    }
  }
}

std::vector<AnimatorClipInfo> Animator::currentClips(int layer) const {
  std::vector<AnimatorClipInfo> out;
  if (!controller_ || layer < 0 || layer >= layerCount()) return out;
  const LayerRun& run = layers_[layer];
  if (run.current.state < 0) return out;
  std::vector<float> w;
  motionWeights(layer, run.current.state, w);
  const auto& s = controller_->layers[layer].states[run.current.state];
  for (size_t i = 0; i < s.motions.size(); ++i)
    if (w[i] > 0) out.push_back({s.motions[i].clip.get(), w[i]});
  return out;
}

std::string Animator::currentStateName(int layer) const {
  if (!controller_ || layer < 0 || layer >= layerCount() || layers_[layer].current.state < 0) return {};
  return controller_->layers[layer].states[layers_[layer].current.state].name;
}

// Not wrapped for loops: 3 s into a 1.2 s state gives 2.5. In a fade it still speaks of the state
// being left.
float Animator::normalizedTime(int layer) const {
  if (!controller_ || layer < 0 || layer >= layerCount() || layers_[layer].current.state < 0) return 0;
  const auto& run = layers_[layer];
  return run.current.time / stateLength(controller_->layers[layer].states[run.current.state]);
}

bool Animator::isInTransition(int layer) const {
  return layer >= 0 && layer < layerCount() && layers_[layer].fading;
}

void Animator::advance(int layer, float dt) {
  const AnimatorLayer& L = controller_->layers[layer];
  LayerRun& run = layers_[layer];
  if (run.current.state < 0) return;
  auto passes = [&](const AnimatorTransition& t, int from, const Playing& p) {
    // An any-state transition may not re-enter the playing state, or one whose conditions stay
    // true would keep restarting it.
    if (t.to == from && &t >= L.anyState.data() && &t < L.anyState.data() + L.anyState.size()) return false;
    // A negative exit time means none. Time is not wrapped, so 0.9 in a 2 s state holds from 1.8 s
    // onwards, not just once per loop.
    if (t.exitTime >= 0 && p.time / stateLength(L.states[from]) < t.exitTime) return false;
    // All conditions must hold; an empty list passes.
    for (const auto& c : t.conditions) {
      float v = params_[c.parameter];
      switch (c.mode) {
        case AnimatorConditionMode::Greater: if (!(v > c.threshold)) return false; break;
        case AnimatorConditionMode::Less: if (!(v < c.threshold)) return false; break;
        case AnimatorConditionMode::Equals: if (v != c.threshold) return false; break;
        case AnimatorConditionMode::NotEqual: if (v == c.threshold) return false; break;
        case AnimatorConditionMode::If: if (v == 0) return false; break;
        case AnimatorConditionMode::IfNot: if (v != 0) return false; break;
      }
    }
    return true;
  };
  auto fire = [&](const AnimatorTransition& t) {
    // Only the triggers this transition tested are used up; others stay set for later steps.
    for (const auto& c : t.conditions)
      if (controller_->parameters[c.parameter].type == AnimatorParameterType::Trigger) params_[c.parameter] = 0;
    startFade(run, layer, t.to, t.duration);
  };
  // Transitions are looked at only outside a fade: a fade runs to its end.
  if (!run.fading) {
    bool fired = false;
    // Any-state transitions come before the state's own, the first that passes in list order wins,
    // and at most one fires per step.
    for (const auto& t : L.anyState)
      if (t.to != run.current.state && passes(t, run.current.state, run.current)) {
        fire(t);
        fired = true;
        break;
      }
    if (!fired)
      for (const auto& t : L.states[run.current.state].transitions)
        if (passes(t, run.current.state, run.current)) {
          fire(t);
          break;
        }
  }
  // Clocks move after the transition check, so a state entered in this step already gets its share
  // of dt. The state being left keeps playing through the fade.
  run.current.time += dt * L.states[run.current.state].speed;
  if (run.fading) {
    run.next.time += dt * L.states[run.next.state].speed;
    run.fade += dt;
    // The fade runs on dt scaled by the animator's speed, not the state's. The next state keeps
    // its elapsed time as it becomes current, and this same step already poses it at full weight.
    if (run.fade >= run.fadeDuration) {
      run.current = run.next;
      run.fading = false;
    }
  }
}

// Clips that name the same path share a slot, which is what lets their samples blend. Slots are
// only appended, so indices held in bindings stay valid.
int Animator::slotFor(const std::string& path) {
  auto [it, fresh] = slotIndex_.try_emplace(path, static_cast<int>(slots_.size()));
  if (fresh) slots_.push_back({path, {}, false});
  return it->second;
}

// The reference holds only until another clip is bound, as that may move the list.
const std::vector<int>& Animator::bindings(const AnimationClip& clip) {
  for (const ClipBinding& b : clipBindings_)
    if (b.clip == &clip && b.trackCount == clip.tracks.size()) return b.slots;
  ClipBinding b{&clip, clip.tracks.size(), {}};
  b.slots.reserve(clip.tracks.size());
  for (const auto& track : clip.tracks) b.slots.push_back(slotFor(track.path));
  // A clip freed and another made at its address is bound afresh.
  std::erase_if(clipBindings_, [&](const ClipBinding& o) { return o.clip == &clip; });
  clipBindings_.push_back(std::move(b));
  return clipBindings_.back().slots;
}

Transform* Animator::bone(int slot) {
  BoneSlot& s = slots_[static_cast<size_t>(slot)];
  if (GameObject* g = s.object.get()) return &g->transform();
  // A path that was searched for and not found is not searched again; only a destroyed bone causes
  // a new search.
  if (s.looked && !s.object.destroyed()) return nullptr;
  Transform* t = transform().find(s.path);
  s.object = t ? Ref<GameObject>(&t->gameObject()) : Ref<GameObject>();
  s.looked = true;
  return t;
}

void Animator::accumulate(int layer, const Playing& p, float weight) {
  if (weight <= 0 || p.state < 0) return;
  const AnimatorState& s = controller_->layers[layer].states[p.state];
  motionWeights(layer, p.state, weights_);
  for (size_t m = 0; m < s.motions.size(); ++m) {
    float mw = weights_[m] * weight;
    if (mw <= 0) continue;
    const AnimationClip& clip = *s.motions[m].clip;
    // Blended clips run on the same normalised time, so their cycles stay in step.
    float norm = p.time / stateLength(s);
    // A clip that doesn't loop runs in real seconds and holds its end. Looping clips of 1.2 s and
    // 0.8 s at norm 0.5 are sampled at 0.6 s and 0.4 s.
    float t = clip.clipTime(clip.loop ? norm * clip.length : std::min(p.time, clip.length));
    const std::vector<int>& slots = bindings(clip);
    // Binding may have added slots, so this must come before accum_ is indexed.
    if (accum_.size() < slots_.size()) accum_.resize(slots_.size());
    for (size_t k = 0; k < clip.tracks.size(); ++k) {
      const AnimationTrack& track = clip.tracks[k];
      int slot = slots[k];
      Accum& a = accum_[static_cast<size_t>(slot)];
      if (a.pass != pass_) {
        a.pass = pass_;
        a.bone = bone(slot);
        a.rot = {0, 0, 0, 0};
        a.pos = {};
        a.rotWeight = a.posWeight = 0;
        // Only slots with a bone are listed, so evaluate can use the pointer unchecked.
        if (a.bone) touched_.push_back(slot);
      }
      if (!a.bone) continue;
      if (!track.rotations.empty()) {
        Quaternion q = track.sampleRotation(t);
        // q and -q are the same rotation, but summing them cancels out. Flipping to the side of
        // the sum so far keeps the blend on the short way round.
        if (a.rotWeight > 0 && Quaternion::dot(a.rot, q) < 0) q = {-q.x, -q.y, -q.z, -q.w};
        a.rot = {a.rot.x + q.x * mw, a.rot.y + q.y * mw, a.rot.z + q.z * mw, a.rot.w + q.w * mw};
        a.rotWeight += mw;
      }
      if (!track.positions.empty()) {
        a.pos += track.samplePosition(t) * mw;
        a.posWeight += mw;
      }
    }
  }
}

void Animator::evaluate(float dt) {
  if (!controller_) return;
  dt *= speed;
  for (int l = 0; l < layerCount(); ++l) {
    advance(l, dt);
    const LayerRun& run = layers_[l];
    // A new pass: every accumulator reads as untouched without clearing them.
    if (++pass_ == 0) {
      // New accumulators carry pass 0, so the counter skips that value when it wraps, and old
      // marks are cleared lest they match again.
      for (Accum& a : accum_) a.pass = 0;
      pass_ = 1;
    }
    touched_.clear();
    float f = run.fading && run.fadeDuration > 0 ? std::clamp(run.fade / run.fadeDuration, 0.0f, 1.0f) : 0.0f;
    accumulate(l, run.current, run.fading ? 1 - f : 1);
    if (run.fading) accumulate(l, run.next, f);
    // The base layer is written in full whatever its weight says. Higher layers blend over what
    // the lower ones have just written.
    float layerWeight = l == 0 ? 1.0f : std::clamp(controller_->layers[l].weight, 0.0f, 1.0f);
    for (int slot : touched_) {
      const Accum& a = accum_[static_cast<size_t>(slot)];
      if (a.rotWeight > 0) {
        Quaternion q = a.rot.normalized();
        a.bone->setLocalRotation(layerWeight >= 1 ? q : Quaternion::lerp(a.bone->localRotation(), q, layerWeight));
      }
      if (a.posWeight > 0) {
        // Dividing by the summed weight gives full strength when only some of the blended clips
        // move the bone: one sample p at 0.75 gives 0.75p / 0.75 = p.
        Vector3 p = a.pos / a.posWeight;
        a.bone->setLocalPosition(layerWeight >= 1 ? p : Vector3::lerp(a.bone->localPosition(), p, layerWeight));
      }
    }
  }
}

void Animator::reflect(Fields& f) {
  // Through a local: a new controller rebuilds the parameters and layers
  // at once, so they are there before anything wakes.
  std::shared_ptr<AnimatorController> c = controller_;
  f("controller", c);
  // An unchanged pointer rebuilds nothing, so parameters and running states survive.
  if (c != controller_) setController(c);
  f("speed", speed, field::range(-100, 100));
}

void Animator::awake() {
  // Layers already built are left alone, keeping parameters set before waking.
  if (controller_ && layers_.empty()) setController(controller_);
}

void Animator::onEnable() { world().get<AnimationSystem>().add(this); }

void Animator::onDisable() {
  // Unlike onEnable, this accepts a World without the system.
  if (auto* s = world().tryGet<AnimationSystem>()) s->remove(this);
}

}  // namespace moto
