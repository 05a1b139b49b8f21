// The one notification type: slots that change the list while it is raised.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Signal.h"

using namespace moto;

TEST(Signal, SlotsThatUnsubscribeOrSubscribeDuringARaise) {
  Signal<int> s;
  std::vector<std::string> got;
  int b = 0, c = 0;
  // a: removes itself and b, and adds d, on its first call.
  int a = 0;
  a = s.subscribe([&](int v) {
    got.push_back("a" + std::to_string(v));
    s.unsubscribe(a);
    s.unsubscribe(b);
    s.subscribe([&](int w) { got.push_back("d" + std::to_string(w)); });
  });
  b = s.subscribe([&](int v) { got.push_back("b" + std::to_string(v)); });
  c = s.subscribe([&](int v) { got.push_back("c" + std::to_string(v)); });
  s.raise(1);
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "c1"})) << "b removed before its turn; d waits for the next raise";
  EXPECT_EQ(s.size(), 2u);
  got.clear();
  s.raise(2);
  EXPECT_EQ(got, (std::vector<std::string>{"c2", "d2"}));
  s.unsubscribe(c);
  s.unsubscribe(c);  // twice is harmless
  EXPECT_EQ(s.size(), 1u);
}

TEST(Signal, ASlotsOwnStateOutlivesItsCallWhenItUnsubscribesItself) {
  // The callable holds the only reference to its state: unsubscribing must
  // not free it while it still runs (the sanitizers see a fault here).
  Signal<> s;
  int id = 0;
  int seen = 0;
  auto state = std::make_shared<std::string>("still here");
  id = s.subscribe([&, state] {
    s.unsubscribe(id);
    seen += *state == "still here";
  });
  state.reset();
  s.raise();
  s.raise();
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(s.empty());
}

TEST(Signal, NestedRaisesAThrowingSlotAndASlotThatDestroysTheSignal) {
  auto s = std::make_unique<Signal<int>>();
  std::vector<int> got;
  s->subscribe([&](int v) {
    got.push_back(v);
    if (v == 1) s->raise(2);  // nested: the same slots
  });
  s->subscribe([&](int v) { got.push_back(10 * v); });
  s->raise(1);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 20, 10}));

  // A throwing slot ends the raise; the signal works afterwards.
  Signal<> t;
  int after = 0;
  int thrower = t.subscribe([] { throw std::runtime_error("no"); });
  t.subscribe([&] { ++after; });
  EXPECT_THROW(t.raise(), std::runtime_error);
  t.unsubscribe(thrower);
  t.subscribe([&] { ++after; });
  t.raise();
  EXPECT_EQ(after, 2) << "the raise after a throw sees every slot and takes in the new one at once";

  // A slot that destroys the signal stops the raise there.
  got.clear();
  auto u = std::make_unique<Signal<>>();
  u->subscribe([&] {
    got.push_back(1);
    u.reset();
  });
  u->subscribe([&] { got.push_back(2); });
  u->raise();
  EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(Signal, AScopedSlotGoesWithItsOwnerAndOutlivesTheSignalHarmlessly) {
  Signal<int> s;
  std::vector<int> got;
  {
    Subscription a = s.scoped([&](int v) { got.push_back(v); });
    Subscription moved = std::move(a);
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(moved.active());
    s.raise(1);
  }
  s.raise(2);
  EXPECT_EQ(got, (std::vector<int>{1})) << "the slot left with the subscription that held it";

  // Reassigning drops the old slot; reset during a raise is like unsubscribe.
  Subscription b = s.scoped([&](int v) { got.push_back(10 * v); });
  b = s.scoped([&](int v) {
    got.push_back(100 * v);
    b.reset();
  });
  s.raise(3);
  s.raise(4);
  EXPECT_EQ(got, (std::vector<int>{1, 300}));

  // A signal that goes first leaves its subscriptions inert.
  auto gone = std::make_unique<Signal<>>();
  Subscription late = gone->scoped([] {});
  gone.reset();
  EXPECT_FALSE(late.active());
  late.reset();
}
