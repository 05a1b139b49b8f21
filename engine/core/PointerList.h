#pragma once
// A list of distinct pointers that adds and removes in constant time, for the
// registries that components join while enabled (renderers, lights...): a
// removal moves the last entry into the freed place, so the order is that of
// arrival except where something left.
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace moto {

template <class T>
class PointerList {
 public:
  // False when it was there already.
  bool add(T* p) {
    if (!index_.emplace(p, items_.size()).second) return false;
    items_.push_back(p);
    return true;
  }
  // False when it was not there.
  bool remove(T* p) {
    auto it = index_.find(p);
    if (it == index_.end()) return false;
    const size_t i = it->second;
    index_.erase(it);
    if (i + 1 != items_.size()) {
      items_[i] = items_.back();
      index_[items_[i]] = i;
    }
    items_.pop_back();
    return true;
  }
  bool contains(T* p) const { return index_.count(p) != 0; }
  const std::vector<T*>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
  std::unordered_map<T*, size_t> index_;
};

}  // namespace moto
