#pragma once
// Maps the component type names used in content files to factories. The fields
// of each type are what its reflect method lists.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "engine/scene/Component.h"

namespace moto {

class Component;

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  template <class T>
  void add(const std::string& name) {
    factories_[name] = [] { return std::unique_ptr<Component>(new T()); };
    names_[std::type_index(typeid(T))] = name;
  }
  bool has(const std::string& name) const { return factories_.count(name) != 0; }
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
  }

 private:
  std::map<std::string, Factory> factories_;
  std::map<std::type_index, std::string> names_;
};

}  // namespace moto
