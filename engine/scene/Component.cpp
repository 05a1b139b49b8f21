/*
 * Answers a component's questions about its place and activity through the object that owns it,
 * and passes enabled changes and routines on to that object's World.
 */
#include "engine/scene/Component.h"

#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moto {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
World& Component::world() const { return owner_->world(); }

bool Component::isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy(); }

void Component::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // The flag is already stored, so a component whose object is inactive or still being built keeps
  // the setting without the World being told.
  if (!owner_ || owner_->building_ || !owner_->activeInHierarchy()) return;
  if (on) world().componentActivated(this);
  else world().componentDeactivated(this);
}

RoutineScheduler::Id Component::startRoutine(Routine routine) {
  if (!owner_ || !owner_->activeInHierarchy() || destroyPending_) {
    // Like a routine of an inactive object: it never runs.
    return 0;
  }
  // The `this` given as owner is what stopAllRoutines later hands to stopOwner.
  return world().routines().start(std::move(routine), this, describe());
}

void Component::stopRoutine(RoutineScheduler::Id id) { world().routines().stop(id); }
void Component::stopAllRoutines() { world().routines().stopOwner(this); }

std::string Component::describe() const {
  return typeName_ + " on '" + (owner_ ? owner_->path() : std::string("?")) + "'";
}

}  // namespace moto

namespace moto::detail {
GameObject* objectOf(Component* c) { return c ? &c->gameObject() : nullptr; }
}  // namespace moto::detail
