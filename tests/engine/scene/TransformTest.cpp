/*
 * Moves, turns, scales and reparents small object trees in a World of their own, then compares the
 * world pose, local pose, change count or active state that the transforms report. Most checks set
 * something on an ancestor and read it from a descendant, so they cover how changes travel down
 * the tree. The order of reads and writes matters in the change count test, where a read between
 * two moves alters the case being tested.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/World.h"

using namespace moto;

namespace {
// Compares each axis separately, with a tolerance for the rounding that quaternion turns leave
// behind.
void expectVec(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
WorldOptions quiet() {
  WorldOptions o;
  o.consoleLog = false;
  return o;
}
}  // namespace

TEST(Transform, WorldPoseFollowsTheParent) {
  World w(quiet());
  auto* p = w.createObject("p");
  auto* c = w.createObject("c", p);
  p->transform().setPosition({10, 0, 0});
  p->transform().setRotation(Quaternion::euler(0, 90, 0));
  // The quarter turn about y carries the parent's +z onto world +x, so the local offset of 2 along
  // z lands at 10 + 2 = 12 on x.
  c->transform().setLocalPosition({0, 0, 2});
  expectVec(c->transform().position(), {12, 0, 0});
  expectVec(c->transform().forward(), {1, 0, 0});
  expectVec(p->transform().transformPoint({0, 1, 1}), {11, 1, 0});
  expectVec(p->transform().inverseTransformPoint({11, 1, 0}), {0, 1, 1});
  expectVec(p->transform().inverseTransformDirection({1, 0, 0}), {0, 0, 1});
  // Scaling the parent doubles the child's offset but not its stored local position: 10 + 2 * 2 =
  // 14.
  p->transform().setLocalScale({2, 2, 2});
  expectVec(c->transform().position(), {14, 0, 0});
  // Setting a child's world position works through the parent's scale and turn.
  c->transform().setPosition({10, 0, 0});
  expectVec(c->transform().localPosition(), {0, 0, 0});
}

TEST(Transform, ReparentingKeepsTheWorldPoseOrTheLocalOne) {
  World w(quiet());
  auto* a = w.createObject("a");
  auto* b = w.createObject("b");
  auto* x = w.createObject("x");
  a->transform().setPosition({5, 0, 0});
  b->transform().setPosition({0, 3, 0});
  b->transform().setRotation(Quaternion::euler(0, 0, 90));
  x->transform().setParent(&a->transform(), true);
  x->transform().setPosition({1, 1, 1});
  x->transform().setParent(&b->transform(), true);
  expectVec(x->transform().position(), {1, 1, 1});
  // Under b the kept world point (1, 1, 1) is (1, -2, 1) from b's origin, which b's quarter turn
  // about z makes (-2, -1, 1) locally.
  Vector3 local = x->transform().localPosition();
  x->transform().setParent(&a->transform(), false);
  expectVec(x->transform().localPosition(), local);
  expectVec(x->transform().position(), a->transform().transformPoint(local));
  // No cycles.
  a->transform().setParent(&x->transform());
  EXPECT_EQ(a->transform().parent(), nullptr);
  // x is still under a, so the roots are a and b; an accepted cycle would have left only b.
  EXPECT_EQ(w.roots().size(), 2u);
}

TEST(Transform, ChangeCountRisesWhenAnAncestorMoves) {
  World w(quiet());
  auto* p = w.createObject("p");
  auto* c = w.createObject("c", p);
  auto* g = w.createObject("g", c);
  uint32_t before = c->transform().changeCount();
  p->transform().setPosition({1, 2, 3});
  // Observers compare counts for inequality, so the test asks for a different value, not a
  // particular step.
  EXPECT_NE(c->transform().changeCount(), before);
  // Moved again while the subtree's world values are still stale: observers
  // that looked in between still see a change, and the pose follows.
  uint32_t seen = g->transform().changeCount();
  p->transform().setPosition({4, 0, 0});
  EXPECT_NE(g->transform().changeCount(), seen);
  expectVec(g->transform().position(), {4, 0, 0});
  // Read (clean), then a child set while the parent is clean, then the parent.
  seen = g->transform().changeCount();
  c->transform().setLocalPosition({0, 1, 0});
  p->transform().setPositionAndRotation({0, 0, 5}, Quaternion::euler(0, 90, 0));
  EXPECT_NE(g->transform().changeCount(), seen);
  // g and c share an origin, one unit above p, and p's turn about y leaves that offset alone: (0,
  // 0, 5) + (0, 1, 0).
  expectVec(g->transform().position(), {0, 1, 5});
  // A new parent gives a count none of the earlier ones had.
  std::vector<uint32_t> counts;
  auto* q = w.createObject("q");
  for (int i = 0; i < 3; ++i) {
    counts.push_back(g->transform().changeCount());
    // The parent goes q, p, q, so the last pass returns to one used before and must still not
    // bring back an old count.
    c->transform().setParent(i % 2 ? &p->transform() : &q->transform());
    for (uint32_t earlier : counts) EXPECT_NE(g->transform().changeCount(), earlier);
  }
}

TEST(Transform, ReparentingUnderAnInactiveObjectDeactivates) {
  World w(quiet());
  auto* off = w.createObject("off");
  off->setActive(false);
  auto* x = w.createObject("x");
  EXPECT_TRUE(x->activeInHierarchy());
  x->transform().setParent(&off->transform());
  EXPECT_FALSE(x->activeInHierarchy());
  EXPECT_TRUE(x->activeSelf());
}
