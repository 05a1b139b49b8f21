/*
 * Turns controller JSON into parameters, layers, states and transitions, replacing names with
 * indices so that the Animator does not look them up while running. The order of reading matters:
 * parameters come first because conditions and blends refer to them, and a layer's state names
 * come before its transitions, which may point at any state in that layer. Reader carries the
 * controller under construction and the clip loader through these steps. Any mistake throws with
 * the place and the cause, so a caller gets a complete controller or none.
 */
#include "engine/anim/AnimatorController.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace moto {

using nlohmann::json;

// Returns the first match or -1. fromJson() uses the same search to refuse duplicates, so in a
// loaded layer a name stands for one state.
int AnimatorLayer::findState(const std::string& n) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return static_cast<int>(i);
  return -1;
}

int AnimatorController::findParameter(const std::string& n) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == n) return static_cast<int>(i);
  return -1;
}

namespace {

// Marked as not returning, so callers can go on as if the checked condition holds.
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw std::runtime_error(where + ": " + what); }

std::string text(const json& j, const char* key, const std::string& where, bool required = true) {
  // find() gives end() on a value that is not an object, so a list entry of the wrong kind is
  // reported as lacking the key.
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) fail(where, std::string("needs \"") + key + "\"");
    return {};
  }
  if (!it->is_string()) fail(where, std::string("field '") + key + "': expected a text");
  return it->get<std::string>();
}

std::string bound(double v) {
  // Large enough for the longest %g output; 3600 prints as 3600 and 1e9 as 1e+09.
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A number within [lo, hi]; checked as a double, before the conversion to
// float, which would be undefined for one no float holds.
float number(const json& j, const char* key, float fallback, double lo, double hi, const std::string& where) {
  auto it = j.find(key);
  // The fallback is returned without a range check, so it has to lie within the bounds already.
  if (it == j.end()) return fallback;
  if (!it->is_number() || !(it->get<double>() >= lo && it->get<double>() <= hi))
    fail(where, std::string("field '") + key + "': expected a number from " + bound(lo) + " to " + bound(hi));
  return static_cast<float>(it->get<double>());
}

// Bounds: parameter values and thresholds, playback speeds, seconds, and an
// exit time in plays of the state (-1: none).
constexpr double kMaxValue = 1e9, kMaxSpeed = 100, kMaxSeconds = 3600, kMaxExitTime = 1000;

// Refers to the controller being built and does not own it, so it must not outlive fromJson()'s
// pointer. The parameters have to be complete before transition() is called.
struct Reader {
  AnimatorController& c;
  AnimatorController::ClipLoader load;
  void* ctx;

  std::shared_ptr<AnimationClip> clip(const std::string& n, const std::string& where) {
    auto p = load(ctx, n);
    // A missing clip stops the load, so the motions built here hold a clip, which
    // Animator::accumulate() dereferences.
    if (!p) fail(where, "there is no clip '" + n + "'");
    return p;
  }

  AnimatorTransition transition(const json& j, const AnimatorLayer& layer, const std::string& where) {
    if (!j.is_object()) fail(where, "expected an object");
    AnimatorTransition t;
    std::string to = text(j, "to", where);
    // Searches only this layer, so a transition cannot lead into another one.
    t.to = layer.findState(to);
    if (t.to < 0) fail(where, "there is no state '" + to + "' in layer '" + layer.name + "'");
    t.duration = number(j, "duration", 0.25f, 0, kMaxSeconds, where);
    t.exitTime = number(j, "exitTime", -1, -1, kMaxExitTime, where);
    if (auto cs = j.find("conditions"); cs != j.end()) {
      if (!cs->is_array()) fail(where, "field 'conditions': expected a list");
      for (auto& cj : *cs) {
        AnimatorCondition cond;
        std::string p = text(cj, "parameter", where + ": condition");
        cond.parameter = c.findParameter(p);
        if (cond.parameter < 0) fail(where, "there is no parameter '" + p + "'");
        std::string m = text(cj, "mode", where + ": condition", false);
        auto type = c.parameters[cond.parameter].type;
        bool numeric = type == AnimatorParameterType::Float || type == AnimatorParameterType::Int;
        // The default mode follows the parameter's type. A Speed condition with neither mode nor
        // threshold means Speed > 0, while a trigger's means that it is set.
        if (m.empty()) m = numeric ? "Greater" : "If";
        if (m == "Greater") cond.mode = AnimatorConditionMode::Greater;
        else if (m == "Less") cond.mode = AnimatorConditionMode::Less;
        else if (m == "Equals") cond.mode = AnimatorConditionMode::Equals;
        else if (m == "NotEqual") cond.mode = AnimatorConditionMode::NotEqual;
        else if (m == "If") cond.mode = AnimatorConditionMode::If;
        else if (m == "IfNot") cond.mode = AnimatorConditionMode::IfNot;
        else fail(where, "condition mode '" + m + "' is not Greater, Less, Equals, NotEqual, If or IfNot");
        bool numericMode = cond.mode != AnimatorConditionMode::If && cond.mode != AnimatorConditionMode::IfNot;
        // Numeric modes go with Float and Int, If and IfNot with Bool and Trigger; a mix is
        // refused here, since the Animator compares plain floats and could not tell.
        if (numericMode != numeric) fail(where, "condition mode '" + m + "' does not suit parameter '" + p + "'");
        cond.threshold = number(cj, "threshold", 0, -kMaxValue, kMaxValue, where);
        t.conditions.push_back(cond);
      }
    }
    // With neither a condition nor an exit time, nothing would hold the transition back and it
    // would fire at the first check.
    if (t.conditions.empty() && t.exitTime < 0) fail(where, "a transition without conditions needs an exitTime");
    return t;
  }
};

}  // namespace

std::shared_ptr<AnimatorController> AnimatorController::fromJson(const std::string& src, const std::string& name,
                                                                 ClipLoader clipLoader, void* ctx) {
  json j;
  // The library's parse errors do not derive from std::runtime_error, so they are rethrown as the
  // type the header promises.
  try {
    j = json::parse(src);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("expected an object of fields");
  // rfind() from position 0 can match only at the start, so this lets through keys that begin with
  // two slashes, which can serve as notes. Other unknown keys are refused, which catches
  // misspellings.
  for (auto& [k, v] : j.items())
    if (k != "parameters" && k != "layers" && k.rfind("//", 0) != 0) fail("field '" + k + "'", "unknown key");
  auto c = std::make_shared<AnimatorController>();
  c->name = name;
  Reader r{*c, clipLoader, ctx};
  if (auto ps = j.find("parameters"); ps != j.end()) {
    if (!ps->is_array()) fail("field 'parameters'", "expected a list");
    for (auto& pj : *ps) {
      AnimatorParameter p;
      p.name = text(pj, "name", "parameter");
      // findParameter() returns the first match, so a second parameter of the same name could
      // never be reached.
      if (c->findParameter(p.name) >= 0) fail("parameter '" + p.name + "'", "named twice");
      std::string type = text(pj, "type", "parameter '" + p.name + "'", false);
      if (type.empty() || type == "Float") p.type = AnimatorParameterType::Float;
      else if (type == "Int") p.type = AnimatorParameterType::Int;
      else if (type == "Bool") p.type = AnimatorParameterType::Bool;
      else if (type == "Trigger") p.type = AnimatorParameterType::Trigger;
      else fail("parameter '" + p.name + "'", "type '" + type + "' is not Float, Int, Bool or Trigger");
      if (auto d = pj.find("default"); d != pj.end()) {
        // Values are kept as floats, so true becomes 1 whatever the declared type.
        if (d->is_boolean()) p.defaultValue = d->get<bool>() ? 1.0f : 0.0f;
        else if (d->is_number()) p.defaultValue = number(pj, "default", 0, -kMaxValue, kMaxValue, "parameter '" + p.name + "'");
        else fail("parameter '" + p.name + "'", "field 'default': expected a number or true/false");
      }
      c->parameters.push_back(p);
    }
  }
  auto ls = j.find("layers");
  if (ls == j.end() || !ls->is_array() || ls->empty()) fail("field 'layers'", "expected a list of at least one layer");
  for (auto& lj : *ls) {
    AnimatorLayer layer;
    layer.name = text(lj, "name", "layer");
    std::string lw = "layer '" + layer.name + "'";
    layer.weight = number(lj, "weight", 1, 0, 1, lw);
    auto ss = lj.find("states");
    // At least one state is required, because defaultState is 0 unless named and has to be a valid
    // index.
    if (ss == lj.end() || !ss->is_array() || ss->empty()) fail(lw, "needs a list of \"states\"");
    // Names first, so transitions may point forwards.
    for (auto& sj : *ss) {
      AnimatorState s;
      s.name = text(sj, "name", lw + ": state");
      if (layer.findState(s.name) >= 0) fail(lw, "state '" + s.name + "' named twice");
      layer.states.push_back(s);
    }
    for (size_t i = 0; i < ss->size(); ++i) {
      const json& sj = (*ss)[i];
      // The reference stays valid because this loop adds no states; they were all created in the
      // loop above.
      AnimatorState& s = layer.states[i];
      std::string sw = lw + ": state '" + s.name + "'";
      s.speed = number(sj, "speed", 1, -kMaxSpeed, kMaxSpeed, sw);
      bool hasClip = sj.contains("clip"), hasBlend = sj.contains("blend");
      // Equal flags mean that both keys are present or both are missing, and either case is an
      // error.
      if (hasClip == hasBlend) fail(sw, "needs either \"clip\" or \"blend\"");
      if (hasClip) {
        // The threshold is a filler: a single motion gets the full weight without any comparison.
        s.motions.push_back({r.clip(text(sj, "clip", sw), sw), 0});
      } else {
        // Indexing a const object needs the key to exist, which the check above ensures for this
        // branch.
        const json& b = sj["blend"];
        std::string p = text(b, "parameter", sw + ": blend");
        s.blendParameter = c->findParameter(p);
        if (s.blendParameter < 0 || c->parameters[s.blendParameter].type != AnimatorParameterType::Float)
          fail(sw, "blend parameter '" + p + "' is not a float parameter");
        auto ms = b.find("motions");
        if (ms == b.end() || !ms->is_array() || ms->empty()) fail(sw, "a blend needs a list of \"motions\"");
        for (auto& mj : *ms) {
          AnimatorMotion m{r.clip(text(mj, "clip", sw + ": motion"), sw), number(mj, "threshold", 0, -kMaxValue, kMaxValue, sw + ": motion")};
          // Animator::motionWeights() divides by the gap between neighbours, so equal values are
          // refused too. The comparison is made on floats: 16777216 and 16777217 round to the same
          // one and are rejected.
          if (!s.motions.empty() && m.threshold <= s.motions.back().threshold)
            fail(sw, "blend thresholds must rise from motion to motion");
          s.motions.push_back(m);
        }
      }
      if (auto ts = sj.find("transitions"); ts != sj.end()) {
        if (!ts->is_array()) fail(sw, "field 'transitions': expected a list");
        for (auto& tj : *ts) s.transitions.push_back(r.transition(tj, layer, sw + ": transition"));
      }
    }
    // A missing or empty name leaves index 0, the first state in the list.
    std::string def = text(lj, "defaultState", lw, false);
    if (!def.empty()) {
      layer.defaultState = layer.findState(def);
      if (layer.defaultState < 0) fail(lw, "there is no default state '" + def + "'");
    }
    if (auto as = lj.find("anyState"); as != lj.end()) {
      if (!as->is_array()) fail(lw, "field 'anyState': expected a list");
      for (auto& tj : *as) layer.anyState.push_back(r.transition(tj, layer, lw + ": any-state transition"));
    }
    c->layers.push_back(std::move(layer));
  }
  return c;
}

}  // namespace moto
