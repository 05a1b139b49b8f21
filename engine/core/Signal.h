#pragma once
// A list of callbacks raised together: the one notification type of the engine
// and the layers above it (networked events, variables' changes, widgets'
// listeners, window events).
//
// Raising calls the slots in place, without copying them, and stays sound when
// a slot changes the list while it runs:
// - a slot unsubscribed during a raise (itself or another) is not called
//   again, and is freed once the outermost raise is over (never while it runs);
// - a slot subscribed during a raise waits for the next raise;
// - a raise nested in a slot calls the slots that were there when it began;
// - a slot may destroy the signal itself: the raise stops there.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Subscription.h"

namespace moto {

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;

  Signal() = default;
  // A copy has the same slots (a raise in progress stays with the original).
  Signal(const Signal& o) : slots_(o.liveSlots()), next_(o.next_) {}
  Signal& operator=(const Signal& o) {
    if (this != &o) {
      auto copy = o.liveSlots();
      release(std::move(copy));
      next_ = o.next_;
    }
    return *this;
  }
  ~Signal() {
    for (Raise* r = raising_; r; r = r->outer) r->gone = true;
  }

  // Returns an id for unsubscribe; ids are never 0.
  int subscribe(Fn fn) {
    (raising_ ? added_ : slots_).push_back({next_, std::move(fn)});
    return next_++;
  }
  // The same, held by the caller: it unsubscribes when the Subscription goes.
  [[nodiscard]] Subscription scoped(Fn fn) {
    if (!alive_) alive_ = std::make_shared<char>(0);
    return Subscription(alive_, this, [](void* s, int id) { static_cast<Signal*>(s)->unsubscribe(id); },
                        subscribe(std::move(fn)));
  }
  void unsubscribe(int id) {
    if (id <= 0) return;
    if (raising_) {
      // Never destroy a callable that may be running: mark it and free it later.
      for (auto& s : slots_)
        if (s.id == id) {
          s.id = 0;
          dirty_ = true;
          return;
        }
      std::erase_if(added_, [id](const Slot& s) { return s.id == id; });
      return;
    }
    std::erase_if(slots_, [id](const Slot& s) { return s.id == id; });
  }
  void clear() {
    if (raising_) {
      for (auto& s : slots_) s.id = 0;
      added_.clear();
      dirty_ = true;
      return;
    }
    slots_.clear();
  }

  // A slot that throws ends the raise; the exception goes to the raiser.
  void raise(Args... args) {
    Raise r{raising_};
    raising_ = &r;
    Done done{this, &r};
    const size_t n = slots_.size();
    for (size_t i = 0; i < n; ++i) {
      if (slots_[i].id == 0) continue;
      slots_[i].fn(args...);
      if (r.gone) return;  // a slot destroyed the signal
    }
  }

  // The slots subscribed and not unsubscribed.
  size_t size() const {
    size_t n = added_.size();
    for (auto& s : slots_)
      if (s.id != 0) ++n;
    return n;
  }
  bool empty() const { return size() == 0; }

 private:
  struct Slot {
    int id;
    Fn fn;
  };
  struct Raise {
    Raise* outer;
    bool gone = false;
  };
  struct Done {
    Signal* signal;
    Raise* raise;
    ~Done() {
      if (raise->gone) return;
      signal->raising_ = raise->outer;
      if (!signal->raising_) signal->settle();
    }
  };
  std::vector<Slot> liveSlots() const {
    std::vector<Slot> out;
    for (auto& s : slots_)
      if (s.id != 0) out.push_back(s);
    for (auto& s : added_) out.push_back(s);
    return out;
  }
  void release(std::vector<Slot> replacement) {
    if (raising_) {
      clear();
      for (auto& s : replacement) added_.push_back(std::move(s));
    } else {
      slots_ = std::move(replacement);
    }
  }
  // After the outermost raise: free the unsubscribed, take in the added.
  void settle() {
    if (dirty_) std::erase_if(slots_, [](const Slot& s) { return s.id == 0; });
    dirty_ = false;
    if (!added_.empty()) {
      for (auto& s : added_) slots_.push_back(std::move(s));
      added_.clear();
    }
  }

  std::vector<Slot> slots_;
  std::vector<Slot> added_;  // subscribed during a raise
  Raise* raising_ = nullptr;
  int next_ = 1;
  bool dirty_ = false;
  std::shared_ptr<char> alive_;  // made for the first scoped slot; never copied
};

}  // namespace moto
