/*
 * Checks coroutine scheduling by advancing a clock by hand and stepping the scheduler once per
 * frame. Tests start coroutines, run frames and then read locals that the coroutine bodies write
 * by reference, so those locals must outlive the coroutines. The clock moves before the scheduler
 * steps, so a wait is judged against the new frame's time. An exception that leaves a routine
 * shows up as a log entry, not as a throw out of the frame.
 */
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"

using namespace moto;

namespace {

// A clock and scheduler stepped the way the World steps them.
struct Rig {
  // Must stay above sched, whose initializer uses time and log: members are built in declaration
  // order.
  Time time;
  Log log;
  RoutineScheduler sched{time, log};
  Rig() { log.setConsole(false); }
  void frame(float dt) {
    time.beginFrame(dt);
    sched.step();
  }
  int framesUntil(const bool& flag, float dt, int limit = 10000) {
    for (int i = 1; i <= limit; ++i) {
      frame(dt);
      if (flag) return i;
    }
    return -1;
  }
};

Routine waitGame(float s, bool& done) {
  co_await WaitForSeconds{s};
  done = true;
}
Routine waitReal(float s, bool& done) {
  co_await WaitForSecondsRealtime{s};
  done = true;
}

}  // namespace

TEST(Routine, GameTimeFollowsTheTimeScaleAndRealTimeDoesNot) {
  struct Case {
    float scale;
    int gameFrames;  // frames of 0.1 s until a 1 s game-time wait ends (-1: never)
  } cases[] = {{1.0f, 10}, {0.5f, 20}, {0.0f, -1}};
  for (auto& c : cases) {
    Rig r;
    r.time.setTimeScale(c.scale);
    bool game = false, real = false;
    r.sched.start(waitGame(1.0f, game), nullptr, "test");
    r.sched.start(waitReal(1.0f, real), nullptr, "test");
    int realFrames = -1, gameFrames = -1;
    // At scale 0.5 a frame adds 0.05 s of game time, so 1 s takes 20 frames; at scale 0 it adds
    // nothing and gameFrames is still -1 after all 100.
    for (int i = 1; i <= 100; ++i) {
      r.frame(0.1f);
      if (real && realFrames < 0) realFrames = i;
      if (game && gameFrames < 0) gameFrames = i;
    }
    EXPECT_EQ(gameFrames, c.gameFrames) << "scale " << c.scale;
    EXPECT_EQ(realFrames, 10) << "scale " << c.scale;
  }
}

TEST(Routine, RunsAtOnceUntilItsFirstWaitAndResumesNextFrameAtTheEarliest) {
  Rig r;
  std::vector<int> trace;
  // The captures live in this lambda object, not in the coroutine's frame, so body must stay alive
  // while the routine is suspended.
  auto body = [&]() -> Routine {
    trace.push_back(1);
    co_await NextFrame{};
    trace.push_back(2);
    co_await WaitForSeconds{0};
    trace.push_back(3);
  };
  r.sched.start(body(), nullptr, "t");
  EXPECT_EQ(trace, (std::vector<int>{1}));
  r.frame(0.1f);
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));
  r.frame(0.1f);
  EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.sched.count(), 0u);
}

TEST(Routine, WaitUntilAndNestedTasksWithResults) {
  Rig r;
  bool go = false;
  int got = 0;
  auto inner = [&]() -> Task<int> {
    WaitUntil ready{[&] { return go; }};
    co_await ready;
    co_return 42;
  };
  auto outer = [&]() -> Routine { got = co_await inner(); };
  r.sched.start(outer(), nullptr, "t");
  for (int i = 0; i < 5; ++i) r.frame(0.1f);
  EXPECT_EQ(got, 0);
  go = true;
  // One step sees the flag, finishes the inner task and hands 42 to the outer routine.
  r.frame(0.1f);
  EXPECT_EQ(got, 42);
}

TEST(Routine, FailuresEndTheRoutineWithAnErrorNamingItsOwner) {
  Rig r;
  auto bad = []() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("boom");
  };
  r.sched.start(bad(), nullptr, "fisicaandamoto on 'Bike0'");
  r.frame(0.1f);
  ASSERT_EQ(r.log.errors().size(), 1u);
  EXPECT_NE(r.log.errors()[0].find("fisicaandamoto on 'Bike0'"), std::string::npos);
  EXPECT_NE(r.log.errors()[0].find("boom"), std::string::npos);
  EXPECT_EQ(r.sched.count(), 0u);
}

TEST(Routine, AsyncCallsResumeTheWaiterWithValueOrCatchableError) {
  Rig r;
  Async<int> ok;
  Async<int> failing;
  int value = 0;
  std::string caught;
  auto waiter = [&]() -> Routine {
    value = co_await ok;
    try {
      co_await failing;
    } catch (const AsyncError& e) {
      caught = e.kind() + ":" + e.what();
    }
  };
  r.sched.start(waiter(), nullptr, "t");
  r.frame(0.1f);
  EXPECT_EQ(value, 0);
  ok.resolve(7);
  r.frame(0.1f);
  EXPECT_EQ(value, 7);
  failing.fail(AsyncError("lobby", 404, "no such lobby"));
  r.frame(0.1f);
  EXPECT_EQ(caught, "lobby:no such lobby");
  // The routine caught the failure itself, so nothing reached the scheduler to be logged.
  EXPECT_TRUE(r.log.errors().empty());
}

TEST(Routine, StoppingAnOwnerEndsItsRoutinesOnly) {
  Rig r;
  int a = 0, b = 0;
  auto loop = [](int& n) -> Routine {
    for (;;) {
      ++n;
      co_await NextFrame{};
    }
  };
  // Never read: just the two distinct addresses serve as owner identities.
  int ownerA, ownerB;
  r.sched.start(loop(a), &ownerA, "a");
  r.sched.start(loop(b), &ownerB, "b");
  r.frame(0.1f);
  r.sched.stopOwner(&ownerA);
  r.frame(0.1f);
  r.frame(0.1f);
  // start already runs the first pass, so both counts are 1 before any frame and 2 after the
  // first; b gains two more once a is stopped.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(r.sched.countFor(&ownerA), 0u);
}
