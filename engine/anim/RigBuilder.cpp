/*
 * Records the local pose of the bones that the layers' constraints drive, puts it back on request,
 * and runs those constraints. start() or the first evaluate() calls build() if nothing has yet;
 * until then restorePose() does nothing.
 */
#include "engine/anim/RigBuilder.h"

#include <algorithm>

#include "engine/anim/AnimationSystem.h"
#include "engine/anim/Rig.h"
#include "engine/anim/RigConstraint.h"
#include "engine/scene/World.h"

namespace moto {

void RigLayer::reflect(Fields& f) {
  f("rig", rig);
  f("active", active);
}

void RigBuilder::build() {
  // Layers found here stay in the list, so a later build() reuses them and does not search again.
  if (layers.empty())
    for (Rig* r : gameObject().getComponentsInChildren<Rig>(true)) layers.push_back({r, true});
  std::vector<Transform*> bones;
  for (auto& l : layers)
    if (Rig* r = l.rig.get()) {
      r->refresh();
      for (RigConstraint* c : r->constraints()) c->drivenBones(bones);
    }
  // Several constraints may drive one bone; sorting brings its duplicates together so that
  // unique() leaves one record.
  std::sort(bones.begin(), bones.end());
  bones.erase(std::unique(bones.begin(), bones.end()), bones.end());
  rest_.clear();
  for (Transform* b : bones) rest_.push_back({&b->gameObject(), b->localPosition(), b->localRotation()});
  built_ = true;
}

void RigBuilder::restorePose() {
  if (!built_) return;
  for (const Rest& r : rest_)
    if (GameObject* g = r.bone.get()) {
      g->transform().setLocalPosition(r.position);
      g->transform().setLocalRotation(r.rotation);
    }
}

void RigBuilder::evaluate() {
  if (!built_) build();
  for (auto& l : layers) {
    Rig* r = l.rig.get();
    // Activity and weights are tested on each run, so toggling them needs no rebuild.
    if (!l.active || !r || !r->isActiveAndEnabled() || r->weight() <= 0) continue;
    for (RigConstraint* c : r->constraints())
      if (c && c->enabled() && c->gameObject().activeInHierarchy() && c->weight() > 0) c->solve(r->weight());
  }
}

void RigBuilder::reflect(Fields& f) { f("layers", layers); }

void RigBuilder::start() {
  if (!built_) build();
}

void RigBuilder::onEnable() { world().get<AnimationSystem>().add(this); }

void RigBuilder::onDisable() {
  if (auto* s = world().tryGet<AnimationSystem>()) s->remove(this);
}

}  // namespace moto
