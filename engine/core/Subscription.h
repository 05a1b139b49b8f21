#pragma once
// A slot's place in a Signal, held by its owner: it unsubscribes when it goes
// (or on reset), so an owner cannot forget to, and does nothing once the
// signal itself is gone. Made by Signal::scoped; movable, not copyable.
#include <memory>
#include <utility>

namespace moto {

class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<void> signalAlive, void* signal, void (*unsubscribe)(void*, int), int id)
      : alive_(std::move(signalAlive)), signal_(signal), unsubscribe_(unsubscribe), id_(id) {}
  Subscription(Subscription&& o) noexcept { take(o); }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (id_ != 0 && !alive_.expired()) unsubscribe_(signal_, id_);
    alive_.reset();
    id_ = 0;
  }
  bool active() const { return id_ != 0 && !alive_.expired(); }

 private:
  void take(Subscription& o) {
    alive_ = std::move(o.alive_);
    signal_ = o.signal_;
    unsubscribe_ = o.unsubscribe_;
    id_ = std::exchange(o.id_, 0);
  }
  std::weak_ptr<void> alive_;
  void* signal_ = nullptr;
  void (*unsubscribe_)(void*, int) = nullptr;
  int id_ = 0;
};

}  // namespace moto
