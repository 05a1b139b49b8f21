#pragma once
// A scene object: a name, a tag, a layer, an active flag, a transform and the
// components attached to it. Created and destroyed through its World.
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

namespace moto {

class Component;
class World;
namespace detail {
template <class T>
T* componentAs(Component* c);  // Component.h
}

class GameObject : public Object {
 public:
  GameObject(World& world, std::string name);
  ~GameObject() override;

  World& world() const { return world_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string t);
  bool compareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void setLayer(int l) { layer_ = l; }
  // "Root/Child/This"
  std::string path() const;
  // The template this object was made from (empty for other objects).
  const std::string& templateName() const { return templateName_; }
  void setTemplateName(std::string t) { templateName_ = std::move(t); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool on);

  // Adds a component; it wakes at once if this object is active.
  template <class T, class... Args>
  T* addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    raw->setHookMask(T::template hookMaskOf<T>());
    attach(std::move(c), typeid(T).name());
    return raw;
  }
  // Adds an already made component under a registered type name.
  Component* attach(std::unique_ptr<Component> c, std::string_view typeName);

  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = detail::componentAs<T>(c.get()); t && !isPendingDestroy(*c)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = detail::componentAs<T>(c.get()); t && !isPendingDestroy(*c)) out.push_back(t);
    return out;
  }
  // This object first, then its descendants depth-first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = getComponent<T>()) return t;
    for (Transform* c : transform_.children())
      if (T* t = c->gameObject().getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) {
    std::vector<T*> out;
    collectInChildren<T>(out, includeInactive);
    return out;
  }
  // This object first, then its parents upwards.
  template <class T>
  T* getComponentInParent() {
    for (Transform* t = &transform_; t; t = t->parent())
      if (T* c = t->gameObject().getComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Counts every component added to or removed from this object, so caches of
  // what its components are can tell when to look again (a count of them
  // cannot: one added and one removed leave it the same).
  uint32_t componentChanges() const { return componentChanges_; }

  // Marks this object for destruction at the end of the frame.
  void destroy();
  bool destroyPending() const { return destroyPending_; }
  // Keeps this root object alive across scene changes.
  void keepAcrossScenes();
  bool keptAcrossScenes() const { return persistent_; }

 private:
  friend class World;
  friend class Transform;
  friend class ContentLibrary;
  friend class Prefab;
  friend class Component;
  static bool isPendingDestroy(const Component& c);
  template <class T>
  void collectInChildren(std::vector<T*>& out, bool includeInactive) {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& c : components_)
      if (auto* t = detail::componentAs<T>(c.get())) out.push_back(t);
    for (Transform* c : transform_.children()) c->gameObject().collectInChildren<T>(out, includeInactive);
  }
  // Recomputes active-in-hierarchy below a change and delivers the hooks.
  void hierarchyActivationChanged();
  void refreshActive(bool parentActive);

  World& world_;
  Transform transform_;
  std::string name_;
  std::string tag_ = "Untagged";
  std::string templateName_;
  std::vector<std::unique_ptr<Component>> components_;
  int layer_ = 0;
  uint32_t componentChanges_ = 0;
  uint32_t objectSlot_ = ~0u;  // index in the World's object list
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  bool dying_ = false;  // being freed right now
  bool persistent_ = false;
  bool building_ = false;  // being made from content: hooks wait until it is whole
};

// Appends `root` and every object under it, each before its children and
// children in their order.
void collectSubtree(GameObject* root, std::vector<GameObject*>& out);

}  // namespace moto

#include "engine/scene/Component.h"
