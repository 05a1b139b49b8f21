#pragma once
// A behaviour attached to a game object. The World calls its hooks:
//   awake        when its object is first active (at creation or first activation)
//   onEnable     each time it becomes active and enabled; onDisable the reverse
//   start        once, before its first update, in the frame after it was created
//   fixedUpdate  every fixed step; update every frame; lateUpdate after all updates
//   collision and trigger enter/stay/exit, focus changes, and onDestroy at the end
//   of the frame in which it (or its object) was destroyed.
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "engine/core/Routine.h"
#include "engine/scene/Object.h"

namespace moto {

class GameObject;
class Transform;
class World;
class Fields;
struct Collision;
class Collider;

// Which per-step hooks a component type overrides, so the World visits only those.
enum HookBits : uint8_t { kHookFixedUpdate = 1, kHookUpdate = 2, kHookLateUpdate = 4, kAllHooks = 7 };

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  World& world() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // Enabled and its object active in the hierarchy.
  bool isActiveAndEnabled() const;
  // Destroyed this frame; gone at its end.
  bool destroyPending() const { return destroyPending_; }

  template <class T>
  T* getComponent() const;

  // Starts a routine owned by this component: it ends when the component is
  // destroyed or its object deactivated.
  RoutineScheduler::Id startRoutine(Routine routine);
  void stopRoutine(RoutineScheduler::Id id);
  void stopAllRoutines();

  // The registered type name ("fisicaandamoto", "Rigidbody"), set when created
  // through the registry or by addComponent.
  const std::string& typeName() const { return typeName_; }
  // "TypeName on 'Object/Path'", for log lines.
  std::string describe() const;

  // Editor values: content files set the fields this lists.
  virtual void reflect(Fields&) {}

  // Hooks
  virtual void awake() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void start() {}
  virtual void fixedUpdate() {}
  virtual void update() {}
  virtual void lateUpdate() {}
  virtual void onCollisionEnter(const Collision&) {}
  virtual void onCollisionStay(const Collision&) {}
  virtual void onCollisionExit(const Collision&) {}
  virtual void onTriggerEnter(Collider&) {}
  virtual void onTriggerStay(Collider&) {}
  virtual void onTriggerExit(Collider&) {}
  virtual void onApplicationFocus(bool) {}
  virtual void onDestroy() {}

 template <class T>
  static constexpr uint8_t hookMaskOf() {
    uint8_t m = 0;
    if constexpr (!std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>) m |= kHookFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>) m |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>) m |= kHookLateUpdate;
    return m;
  }
  // Set by whoever makes the component knowing its type; unknown: every hook.
  void setHookMask(uint8_t m) { hooks_ = m; }
  uint8_t hookMask() const { return hooks_; }

  // Engine types that are looked for through whole trees mark themselves, so
  // the search tests a byte instead of casting every component (a body that
  // appears looks for the colliders below it).
  enum class Kind : uint8_t { Plain, Collider };
  Kind kind() const { return kind_; }

 protected:
  void setKind(Kind k) { kind_ = k; }

 private:
  friend class GameObject;
  friend class World;
  friend class ContentLibrary;
  friend class Prefab;
  GameObject* owner_ = nullptr;
  std::string typeName_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // onEnable delivered, onDisable owed
  bool destroyPending_ = false;
  uint8_t hooks_ = kAllHooks;
  Kind kind_ = Kind::Plain;
  // Where this sits in the World's lists (all components, fixed, frame and
  // late updaters, those waiting to start), so leaving them costs no search.
  static constexpr uint32_t kNoSlot = ~0u;
  uint32_t slots_[5] = {kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot};
};

namespace detail {
// dynamic_cast<T*> of a component, with each dynamic type's answer kept: a
// cast that fails compares type names all the way up the hierarchy, and
// lookups (getComponent, the World's searches) ask it of one component after
// another. Types are told apart by their type_info; the answer for each is a
// real dynamic_cast's.
template <class T>
T* componentAs(Component* c) {
  if constexpr (std::is_same_v<T, Component>) {
    return c;
  } else {
    thread_local std::unordered_map<const std::type_info*, bool> known;
    auto [it, added] = known.try_emplace(&typeid(*c), false);
    if (added) it->second = dynamic_cast<T*>(c) != nullptr;
    if (!it->second) return nullptr;
    if constexpr (std::is_base_of_v<Component, T>) return static_cast<T*>(c);
    else return dynamic_cast<T*>(c);
  }
}
}  // namespace detail

}  // namespace moto

#include "engine/scene/GameObject.h"

namespace moto {
template <class T>
T* Component::getComponent() const {
  return owner_->getComponent<T>();
}
}  // namespace moto
