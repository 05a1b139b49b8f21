/*
 * Keeps each started routine as an entry holding its outermost coroutine and a shared wait state,
 * which every coroutine it awaits points to as well. A wait records in that state what to resume
 * and when; step() tests it once per call and resumes the innermost coroutine, which runs until it
 * registers another wait or the routine ends. Stopping may happen from inside a routine, so a stop
 * marks the entry, the frame is destroyed only when it is not executing, and compact() erases
 * entries once no step or start is under way.
 */
#include "engine/core/Routine.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace moto {

namespace detail {

void suspendOn(std::coroutine_handle<> h, PromiseBase& p, RoutineState::Wait kind, double seconds,
               std::function<bool()> condition) {
  RoutineState* s = p.state;
  if (!s || !s->scheduler) throw std::logic_error("a routine waited outside a scheduler");
  // Game-time waits use frameTime(), which fixed steps leave alone, so a wait begun inside a fixed
  // step is measured on the same clock that ready() reads. At 2.0 s, a wait of 0.5 s ends once
  // frameTime() reaches 2.5.
  const Time& t = s->scheduler->time();
  s->leaf = h;
  s->wait = kind;
  s->frame = t.frameCount();
  s->condition = std::move(condition);
  switch (kind) {
    case RoutineState::Wait::GameTime: s->until = t.frameTime() + seconds; break;
    case RoutineState::Wait::RealTime: s->until = t.unscaledTime() + seconds; break;
    default: s->until = 0; break;
  }
}

}  // namespace detail

RoutineScheduler::~RoutineScheduler() { stopAll(); compact(); }

RoutineScheduler::Id RoutineScheduler::start(Routine routine, const void* owner, std::string ownerName) {
  auto h = routine.release();
  // 0 stands for a routine that is empty or already over; real ids start at 1.
  if (!h) return 0;
  auto e = std::make_unique<Entry>();
  e->id = nextId_++;
  e->owner = owner;
  e->ownerName = std::move(ownerName);
  e->top = h;
  e->state = std::make_unique<detail::RoutineState>();
  e->state->scheduler = this;
  e->state->leaf = h;
  h.promise().state = e->state.get();
  Entry& ref = *e;
  ++owners_[e->owner];
  entries_.push_back(std::move(e));
  // Raising the depth keeps compact() from erasing entries while this first run may itself start
  // or stop routines. `ref` stays valid if entries_ grows, because each Entry is allocated on its
  // own.
  ++stepping_;
  resume(ref);
  --stepping_;
  const Id id = ref.finished ? 0 : ref.id;
  if (stepping_ == 0) compact();
  return id;
}

bool RoutineScheduler::ready(const detail::RoutineState& s) const {
  using W = detail::RoutineState::Wait;
  // Holds back even a wait of zero seconds: one begun in frame 10 is ready in frame 11 at the
  // earliest.
  if (time_.frameCount() <= s.frame) return false;
  switch (s.wait) {
    case W::None:
    case W::NextFrame: return true;
    case W::GameTime: return time_.frameTime() >= s.until;
    case W::RealTime: return time_.unscaledTime() >= s.until;
    case W::Until: return s.condition && s.condition();
  }
  return false;
}

void RoutineScheduler::resume(Entry& e) {
  // The old condition is dropped before resuming, since the coroutine may store a new one in the
  // same state before control returns here.
  e.state->wait = detail::RoutineState::Wait::None;
  e.state->condition = nullptr;
  e.inResume = true;
  e.state->leaf.resume();
  e.inResume = false;
  // A stop issued while the routine ran only set `finished`; the frame is destroyed here, now that
  // it has suspended.
  if (e.top.done() || e.finished) finish(e);
}

void RoutineScheduler::finish(Entry& e) {
  if (!e.top) return;
  // The error lives in the promise, so it is read and logged before destroy() frees it. A routine
  // stopped midway is not done and reports nothing.
  if (e.top.done() && e.top.promise().error) {
    std::string what = "unknown failure";
    try {
      std::rethrow_exception(e.top.promise().error);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
    log_.error("Routine of " + e.ownerName + " failed: " + what);
  }
  e.top.destroy();
  e.top = {};
  e.finished = true;
}

void RoutineScheduler::step() {
  ++stepping_;
  // The count is taken up front: routines started during this pass are appended past it and have
  // already had their first run in start().
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    Entry& e = *entries_[i];
    if (e.finished || e.inResume) continue;
    bool go = false;
    try {
      go = ready(*e.state);
    } catch (const std::exception& ex) {
      log_.error("Routine of " + e.ownerName + " failed: " + ex.what());
      finish(e);
      continue;
    }
    if (go) resume(e);
  }
  --stepping_;
  if (stepping_ == 0) compact();
}

void RoutineScheduler::stopOwner(const void* owner) {
  if (!owners_.count(owner)) return;
  for (auto& e : entries_) {
    if (e->finished || e->owner != owner) continue;
    e->finished = true;
    // A routine that is running right now is destroyed once it suspends.
    if (!e->inResume) {
      e->top.destroy();
      e->top = {};
    }
  }
  if (stepping_ == 0) compact();
}

void RoutineScheduler::stop(Id id) {
  for (auto& e : entries_) {
    if (e->id != id || e->finished) continue;
    e->finished = true;
    if (!e->inResume) {
      e->top.destroy();
      e->top = {};
    }
  }
  if (stepping_ == 0) compact();
}

void RoutineScheduler::stopAll() {
  for (auto& e : entries_) {
    if (e->finished) continue;
    e->finished = true;
    if (!e->inResume) {
      e->top.destroy();
      e->top = {};
    }
  }
  if (stepping_ == 0) compact();
}

bool RoutineScheduler::running(Id id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [id](const auto& e) { return e->id == id && !e->finished; });
}

size_t RoutineScheduler::count() const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->finished; }));
}

size_t RoutineScheduler::countFor(const void* owner) const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [owner](const auto& e) {
    return !e->finished && e->owner == owner;
  }));
}

void RoutineScheduler::compact() {
  for (auto& e : entries_) {
    if (e->finished && e->top && !e->inResume) {
      e->top.destroy();
      e->top = {};
    }
  }
  // Each erased entry gives back its share of the owner's count, and the owner leaves the map at
  // zero, which is what lets stopOwner() return early.
  std::erase_if(entries_, [this](const auto& e) {
    if (!(e->finished && !e->top)) return false;
    auto it = owners_.find(e->owner);
    if (it != owners_.end() && --it->second == 0) owners_.erase(it);
    return true;
  });
}

}  // namespace moto
