#pragma once
// Maps the component type names used in content files to factories. The fields
// of each type are what its reflect method lists. It also lists each type's
// screen actions: public operations that content binds to events (Event.h).
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Event.h"

namespace moto {

class World;

class Component;

namespace detail {
template <class M>
struct MemberFn;
template <class C, class R>
struct MemberFn<R (C::*)()> { using Class = C; static constexpr int arity = 0; };
template <class C, class R>
struct MemberFn<R (C::*)() noexcept> { using Class = C; static constexpr int arity = 0; };
template <class C, class R, class A>
struct MemberFn<R (C::*)(A)> { using Class = C; using Arg = A; static constexpr int arity = 1; };
template <class C, class R, class A>
struct MemberFn<R (C::*)(A) noexcept> { using Class = C; using Arg = A; static constexpr int arity = 1; };

template <class A>
struct ActionArg {
  static_assert(sizeof(A) == 0, "an action takes nothing, bool, int, float, std::string, Color or GameObject*");
};
template <>
struct ActionArg<bool> {
  static constexpr EventValueKind kind = EventValueKind::Bool;
  static bool get(const EventValue& v) { return std::get<bool>(v); }
};
template <>
struct ActionArg<int> {
  static constexpr EventValueKind kind = EventValueKind::Int;
  static int get(const EventValue& v) { return std::get<int>(v); }
};
template <>
struct ActionArg<float> {
  static constexpr EventValueKind kind = EventValueKind::Float;
  static float get(const EventValue& v) { return std::get<float>(v); }
};
template <>
struct ActionArg<std::string> {
  static constexpr EventValueKind kind = EventValueKind::Text;
  static const std::string& get(const EventValue& v) { return std::get<std::string>(v); }
};
template <>
struct ActionArg<Color> {
  static constexpr EventValueKind kind = EventValueKind::Color;
  static const Color& get(const EventValue& v) { return std::get<Color>(v); }
};
template <>
struct ActionArg<GameObject*> {
  static constexpr EventValueKind kind = EventValueKind::Object;
  static GameObject* get(const EventValue& v) { return std::get<Ref<GameObject>>(v).get(); }
};
}  // namespace detail

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  template <class T>
  void add(const std::string& name) {
    factories_[name] = [] {
      std::unique_ptr<Component> c(new T());
      c->setHookMask(Component::hookMaskOf<T>());
      return c;
    };
    names_[std::type_index(typeid(T))] = name;
    sizes_[std::type_index(typeid(T))] = sizeof(T);
  }
  // The size of a registered type's objects, or 0 (the prefab replay checks
  // that a field it copies lies inside its component).
  size_t objectSize(std::type_index t) const {
    auto it = sizes_.find(t);
    return it == sizes_.end() ? 0 : it->second;
  }
  bool has(const std::string& name) const { return factories_.count(name) != 0; }
  // The factory of a type name, or null; it lives as long as this registry.
  const Factory* factory(const std::string& name) const {
    auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : &it->second;
  }
  std::unique_ptr<Component> create(const std::string& name) const {
    auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : it->second();
  }
  // The registered name of a type, or empty.
  std::string nameOf(std::type_index t) const {
    auto it = names_.find(t);
    return it == names_.end() ? std::string{} : it->second;
  }
  // Adds every type of another registry (layers register their own types).
  void merge(const ComponentRegistry& o) {
    for (auto& [k, v] : o.factories_) factories_[k] = v;
    for (auto& [k, v] : o.names_) names_[k] = v;
    for (auto& [k, v] : o.sizes_) sizes_[k] = v;
    for (auto& [k, v] : o.actions_) {
      auto& mine = actions_[k];
      mine.accepts = v.accepts;
      for (auto& [m, a] : v.methods) mine.methods[m] = a;
    }
    for (auto& s : o.systems_)
      if (std::none_of(systems_.begin(), systems_.end(), [&](const System& m) { return m.type == s.type; }))
        systems_.push_back(s);
    for (auto& s : o.worldSetups_) worldSetups_.push_back(s);
  }

  // A per-World system that hooks into the frame (World::get<T>). Each new
  // World makes the listed systems first, in the order they were listed, and
  // tears them down in reverse; list a system after those it uses. Listing a
  // type twice keeps its first place.
  template <class T, class W = World>
  void addSystem() {
    const std::type_index type(typeid(T));
    for (auto& s : systems_)
      if (s.type == type) return;
    systems_.push_back({type, [](W& w) { w.template get<T>(); }});
  }
  struct System {
    std::type_index type;
    std::function<void(World&)> make;
  };
  const std::vector<System>& systems() const { return systems_; }

  // Work each new World does before anything loads into it: layers install
  // their asset loaders and per-World defaults here.
  void addWorldSetup(std::function<void(World&)> setup) { worldSetups_.push_back(std::move(setup)); }
  const std::vector<std::function<void(World&)>>& worldSetups() const { return worldSetups_; }

  // --- screen actions ---
  // Lists `method` of T (or of a base of T) as an action content may bind:
  //   registry.addAction<giradirecao>("ChangeControllerMode", &giradirecao::ChangeControllerMode);
  // It takes nothing, a bool, an int, a float, a text, a Color or a GameObject*;
  // what it returns is ignored.
  template <class T, class M>
  void addAction(const std::string& name, M method) {
    using Traits = detail::MemberFn<M>;
    using Class = typename Traits::Class;
    static_assert(std::is_base_of_v<Component, T>, "actions belong to component types");
    static_assert(std::is_base_of_v<Class, T>, "the method must be T's or a base's");
    ComponentAction a;
    a.name = name;
    if constexpr (Traits::arity == 0) {
      a.parameter = EventValueKind::None;
      a.call = [method](Component& c, const EventValue&) { (static_cast<Class&>(static_cast<T&>(c)).*method)(); };
    } else {
      using Arg = std::remove_cvref_t<typename Traits::Arg>;
      a.parameter = detail::ActionArg<Arg>::kind;
      a.call = [method](Component& c, const EventValue& v) {
        (static_cast<Class&>(static_cast<T&>(c)).*method)(detail::ActionArg<Arg>::get(v));
      };
    }
    auto& table = actions_[std::type_index(typeid(T))];
    table.accepts = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    table.methods[name] = std::move(a);
  }
  // The action `method` of this component's type (or of a type it derives
  // from), or null.
  const ComponentAction* findAction(const Component& c, const std::string& method) const {
    if (auto it = actions_.find(std::type_index(typeid(c))); it != actions_.end())
      if (auto m = it->second.methods.find(method); m != it->second.methods.end()) return &m->second;
    for (auto& [type, table] : actions_)
      if (table.accepts && table.accepts(c))
        if (auto m = table.methods.find(method); m != table.methods.end()) return &m->second;
    return nullptr;
  }
  // Every action this component offers, for messages.
  std::vector<const ComponentAction*> actionsOf(const Component& c) const {
    std::vector<const ComponentAction*> out;
    for (auto& [type, table] : actions_)
      if (table.accepts && table.accepts(c))
        for (auto& [m, a] : table.methods) out.push_back(&a);
    return out;
  }

 private:
  struct ActionTable {
    std::function<bool(const Component&)> accepts;
    std::map<std::string, ComponentAction> methods;
  };
  std::map<std::string, Factory> factories_;
  std::map<std::type_index, std::string> names_;
  std::map<std::type_index, size_t> sizes_;
  std::map<std::type_index, ActionTable> actions_;
  std::vector<System> systems_;
  std::vector<std::function<void(World&)>> worldSetups_;
};

}  // namespace moto
