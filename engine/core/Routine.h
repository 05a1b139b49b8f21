#pragma once
// Timed routines and asynchronous calls as C++20 coroutines, all resumed on the
// main thread by a RoutineScheduler stepped once per frame.
//
//   Routine Blink(...) {
//     co_await WaitForSeconds{0.5f};          // game time; stops with time scale 0
//     co_await WaitForSecondsRealtime{1.0f};  // real time
//     WaitUntil isReady{[&] { return ready; }};
//     co_await isReady;
//     co_await NextFrame{};
//     int n = co_await CountPlayers();        // a Task<int>, or an Async<int>
//   }
//
// GCC 12 destroys twice every temporary made inside a co_await expression other
// than the awaited object itself (a lambda, a std::string made from a literal, a
// call's result passed on): a shared pointer's count drops one too many and its
// object is freed while still in use. So the operand of co_await is a named
// object, a number-only awaiter such as WaitForSeconds{1}, or a call whose
// arguments are named objects or numbers. The source check in ./test keeps it so.
//
// A routine runs at once up to its first wait when started. Every wait resumes at
// the earliest in the frame after it began. A failure escaping a routine ends it
// and is reported with the name of its owner; a failure escaping an awaited Task
// or Async is rethrown to the awaiting routine, which may catch it by type.
#include "engine/core/Coroutine.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

namespace moto {

class RoutineScheduler;
class Time;
class Log;

namespace detail {

struct RoutineState {
  enum class Wait { None, NextFrame, GameTime, RealTime, Until };
  std::coroutine_handle<> leaf;  // the innermost suspended coroutine
  Wait wait = Wait::None;
  double until = 0;
  int64_t frame = 0;  // frame in which the current wait began
  std::function<bool()> condition;
  RoutineScheduler* scheduler = nullptr;
};

struct PromiseBase {
  RoutineState* state = nullptr;
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
};

// Registers a wait on the routine that `h` belongs to.
void suspendOn(std::coroutine_handle<> h, PromiseBase& p, RoutineState::Wait kind, double seconds,
               std::function<bool()> condition);

template <class Derived>
struct WaitAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    static_cast<Derived*>(this)->registerWait(h, static_cast<PromiseBase&>(h.promise()));
  }
  void await_resume() const noexcept {}
};

template <class T>
struct AsyncValue { std::optional<T> value; };
template <>
struct AsyncValue<void> {};

}  // namespace detail

// Waits `seconds` of game time (scaled; frozen at time scale 0).
struct WaitForSeconds : detail::WaitAwaiter<WaitForSeconds> {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  void registerWait(std::coroutine_handle<> h, detail::PromiseBase& p) {
    detail::suspendOn(h, p, detail::RoutineState::Wait::GameTime, seconds, {});
  }
};

// Waits `seconds` of real time, whatever the time scale.
struct WaitForSecondsRealtime : detail::WaitAwaiter<WaitForSecondsRealtime> {
  float seconds;
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  void registerWait(std::coroutine_handle<> h, detail::PromiseBase& p) {
    detail::suspendOn(h, p, detail::RoutineState::Wait::RealTime, seconds, {});
  }
};

// Waits until the condition holds, checked once per frame from the next frame on.
struct WaitUntil : detail::WaitAwaiter<WaitUntil> {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  void registerWait(std::coroutine_handle<> h, detail::PromiseBase& p) {
    detail::suspendOn(h, p, detail::RoutineState::Wait::Until, 0, std::move(condition));
  }
};

// Waits for the next frame.
struct NextFrame : detail::WaitAwaiter<NextFrame> {
  void registerWait(std::coroutine_handle<> h, detail::PromiseBase& p) {
    detail::suspendOn(h, p, detail::RoutineState::Wait::NextFrame, 0, {});
  }
};

// A failure of an asynchronous call. `kind` names the failing service or layer;
// later layers derive their own kinds so that waiters can catch them by type.
class AsyncError : public std::runtime_error {
 public:
  AsyncError(std::string kind, int code, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)), code_(code) {}
  const std::string& kind() const { return kind_; }
  int code() const { return code_; }

 private:
  std::string kind_;
  int code_;
};

template <class T = void>
class Task;
using Routine = Task<void>;

namespace detail {

template <class T>
struct TaskPromiseStorage {
  std::optional<T> value;
  void return_value(T v) { value = std::move(v); }
  T take() { return std::move(*value); }
};
template <>
struct TaskPromiseStorage<void> {
  void return_void() {}
  void take() {}
};

template <class T>
struct TaskPromise : PromiseBase, TaskPromiseStorage<T> {
  Task<T> get_return_object();
  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept {
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<TaskPromise> h) noexcept {
        auto c = h.promise().continuation;
        return c ? c : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    return Final{};
  }
  void unhandled_exception() { this->error = std::current_exception(); }
};

}  // namespace detail

// A coroutine that can be started as a routine (Task<void>, alias Routine) or
// awaited from another one, giving its result or rethrowing its failure.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return static_cast<bool>(h_); }
  Handle release() { return std::exchange(h_, {}); }

  bool await_ready() const noexcept { return !h_ || h_.done(); }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
    auto& pp = static_cast<detail::PromiseBase&>(parent.promise());
    h_.promise().state = pp.state;
    h_.promise().continuation = parent;
    return h_;
  }
  T await_resume() {
    if (!h_) throw std::logic_error("awaited an empty Task");
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    return h_.promise().take();
  }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

// The result of an asynchronous call, completed later on the main thread
// (producers on other threads post the completion to the main thread). Awaiting
// it from a routine gives the value or rethrows the failure.
template <class T = void>
class Async {
 public:
  Async() : s_(std::make_shared<State>()) {}

  bool done() const { return s_->done; }
  bool failed() const { return s_->done && s_->error; }

  template <class U = T>
    requires(!std::is_void_v<U>)
  void resolve(U v) {
    if (s_->done) return;
    s_->value = std::move(v);
    s_->done = true;
  }
  template <class U = T>
    requires(std::is_void_v<U>)
  void resolve() {
    s_->done = true;
  }
  void reject(std::exception_ptr e) {
    if (s_->done) return;
    s_->error = std::move(e);
    s_->done = true;
  }
  template <class E>
  void fail(E e) { reject(std::make_exception_ptr(std::move(e))); }

  // The value of a completed call; rethrows its failure.
  T get() const {
    if (s_->error) std::rethrow_exception(s_->error);
    if constexpr (!std::is_void_v<T>) return *s_->value;
  }

  bool await_ready() const noexcept { return s_->done; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto s = s_;
    detail::suspendOn(h, static_cast<detail::PromiseBase&>(h.promise()), detail::RoutineState::Wait::Until, 0,
                      [s] { return s->done; });
  }
  T await_resume() const { return get(); }

 private:
  struct State : detail::AsyncValue<T> {
    bool done = false;
    std::exception_ptr error;
  };
  std::shared_ptr<State> s_;
};

// Steps the routines of one World.
class RoutineScheduler {
 public:
  using Id = uint64_t;
  RoutineScheduler(const Time& time, Log& log) : time_(time), log_(log) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Starts `routine` for `owner` (any address that identifies it; null for none)
  // and runs it at once up to its first wait. `ownerName` names it in error lines.
  Id start(Routine routine, const void* owner, std::string ownerName);
  // Resumes every routine whose wait is over. Once per frame, after the updates.
  void step();
  // Ends the routines of `owner` (its component was destroyed or deactivated).
  void stopOwner(const void* owner);
  void stop(Id id);
  void stopAll();
  bool running(Id id) const;
  size_t count() const;
  size_t countFor(const void* owner) const;

  // Used by the awaitables.
  const Time& time() const { return time_; }

 private:
  struct Entry {
    Id id;
    const void* owner;
    std::string ownerName;
    std::coroutine_handle<detail::TaskPromise<void>> top;
    std::unique_ptr<detail::RoutineState> state;
    bool finished = false;
    bool inResume = false;
  };
  bool ready(const detail::RoutineState& s) const;
  void resume(Entry& e);
  void finish(Entry& e);
  void compact();

  const Time& time_;
  Log& log_;
  std::vector<std::unique_ptr<Entry>> entries_;
  // Entries per owner (finished ones too, until compacted): stopping the
  // routines of an owner that has none costs a look-up, not a pass.
  std::unordered_map<const void*, uint32_t> owners_;
  Id nextId_ = 1;
  int stepping_ = 0;  // step depth; entries are removed only outside it
};

}  // namespace moto
