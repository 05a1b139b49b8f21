#pragma once
// Named assets shared by everything in a World (physics materials, meshes,
// sounds...). Each layer registers a loader for its asset type; an asset is
// loaded on first use and shared afterwards, so editing it affects every user.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

namespace moto {

class Assets {
 public:
  // Returns the asset or null when there is no such asset; may throw with a message.
  using Loader = std::function<std::shared_ptr<void>(const std::string& name)>;

  template <class T>
  void registerLoader(std::function<std::shared_ptr<T>(const std::string&)> loader) {
    loaders_[std::type_index(typeid(T))] = [loader](const std::string& n) { return std::shared_ptr<void>(loader(n)); };
  }
  template <class T>
  void add(const std::string& name, std::shared_ptr<T> asset) {
    cache_[{std::type_index(typeid(T)), name}] = asset;
  }
  template <class T>
  std::shared_ptr<T> get(const std::string& name) {
    return std::static_pointer_cast<T>(get(std::type_index(typeid(T)), name));
  }
  std::shared_ptr<void> get(std::type_index type, const std::string& name) {
    auto key = std::make_pair(type, name);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    auto l = loaders_.find(type);
    if (l == loaders_.end()) return nullptr;
    auto a = l->second(name);
    if (a) cache_[key] = a;
    return a;
  }
  bool hasLoader(std::type_index type) const { return loaders_.count(type) != 0; }
  // The name this asset is known by here, or empty (an asset made in code).
  std::string nameOf(std::type_index type, const void* asset) const {
    if (!asset) return {};
    for (auto& [key, a] : cache_)
      if (key.first == type && a.get() == asset) return key.second;
    return {};
  }
  void clear() { cache_.clear(); }

 private:
  std::map<std::type_index, Loader> loaders_;
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> cache_;
};

}  // namespace moto
