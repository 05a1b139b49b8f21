/*
 * Attaches components to a scene object and carries activity changes down its tree, handing tags,
 * component hooks and destruction to the World. An object counts as active only when its own flag
 * and its parent's state are both on. setActive changes the flag, then refreshActive recomputes
 * the object before its children, so parents' hooks run first.
 */
#include "engine/scene/GameObject.h"

#include <cassert>

#include "engine/scene/Component.h"
#include "engine/scene/World.h"

namespace moto {

GameObject::GameObject(World& world, std::string name) : world_(world), transform_(*this), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::setTag(std::string t) {
  if (t == tag_) return;
  // Runs while tag_ still holds the old tag, since the World is given both.
  world_.retag(*this, tag_, t);
  tag_ = std::move(t);
}

std::string GameObject::path() const {
  std::string p = name_;
  for (const Transform* t = transform_.parent(); t; t = t->parent()) p = t->gameObject().name() + "/" + p;
  return p;
}

bool GameObject::isPendingDestroy(const Component& c) { return c.destroyPending_; }

Component* GameObject::attach(std::unique_ptr<Component> c, std::string_view typeName) {
  Component* raw = c.get();
  raw->owner_ = this;
  if (raw->typeName_.empty()) {
    std::string registered = world_.registry().nameOf(std::type_index(typeid(*raw)));
    // A registered name wins; the caller's typeName is only the fallback.
    raw->typeName_ = registered.empty() ? std::string(typeName) : std::move(registered);
  }
  components_.push_back(std::move(c));
  ++componentChanges_;
  world_.registerComponent(raw);
  if (!building_ && activeInHierarchy_) world_.componentActivated(raw);
  return raw;
}

void GameObject::setActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  hierarchyActivationChanged();
}

void GameObject::hierarchyActivationChanged() {
  Transform* p = transform_.parent();
  // A root has no parent to switch it off, so its own flag decides.
  refreshActive(p ? p->gameObject().activeInHierarchy() : true);
}

void GameObject::refreshActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    // While building, the state is still updated but no hook runs.
    if (!building_) {
      // Copy: hooks may add components.
      std::vector<Component*> list;
      for (auto& c : components_) list.push_back(c.get());
      for (Component* c : list) {
        if (now) world_.componentActivated(c);
        else world_.componentDeactivated(c);
      }
    }
  }
  auto children = transform_.children();
  for (Transform* c : children) c->gameObject().refreshActive(now);
}

void GameObject::destroy() { world_.destroy(this); }

void GameObject::keepAcrossScenes() {
  Transform* r = transform_.root();
  // The flag lands on the root, even when a descendant is asked.
  r->gameObject().persistent_ = true;
}

void collectSubtree(GameObject* root, std::vector<GameObject*>& out) {
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    out.push_back(g);
    auto& ch = g->transform().children();
    // Pushed in reverse because the stack pops last first: with children A and B, A and its
    // subtree come out before B.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
}

}  // namespace moto
