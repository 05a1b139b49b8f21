/*
 * Drives a World frame by frame and checks when component hooks run, how objects are destroyed and
 * how they are found. Recorder components append "id.hook" entries to a shared trace, which a test
 * empties with take so that each check sees only what happened since the last one. Callbacks on a
 * Recorder let a test act from inside a frame, where the timing rules matter.
 */
#include <gtest/gtest.h>

#include "engine/scene/World.h"

using namespace moto;

namespace {

// Points at the running fixture's trace and is null otherwise; rec then drops the entry.
std::vector<std::string>* gTrace = nullptr;

// The hook is recorded before its callback runs, so the trace has the entry even when the callback
// throws.
struct Recorder : Component {
  explicit Recorder(std::string i) : id(std::move(i)) {}
  std::string id;
  std::function<void(Recorder&)> onUpdate;
  std::function<void(Recorder&)> onStart;
  void rec(const std::string& what) {
    if (gTrace) gTrace->push_back(id + "." + what);
  }
  void awake() override { rec("awake"); }
  void onEnable() override { rec("enable"); }
  void onDisable() override { rec("disable"); }
  void start() override {
    rec("start");
    if (onStart) onStart(*this);
  }
  void fixedUpdate() override { rec("fixed"); }
  void update() override {
    rec("update");
    if (onUpdate) onUpdate(*this);
  }
  void lateUpdate() override { rec("late"); }
  void onDestroy() override { rec("destroy"); }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> trace;
  WorldOptions opts() {
    WorldOptions o;
    o.consoleLog = false;
    return o;
  }
  // Declared after trace, so it is destroyed before it. The fixture's destructor body runs earlier
  // still and clears gTrace, so hooks called while the World is torn down aren't recorded.
  World world{opts()};
  Fixture() { gTrace = &trace; }
  ~Fixture() override { gTrace = nullptr; }
  // On an active object awake and enable are recorded before this returns. The World owns the
  // component, so the pointer is good only until its object is destroyed.
  Recorder* make(const std::string& id, GameObject* parent = nullptr) {
    auto* g = world.createObject(id, parent);
    return g->addComponent<Recorder>(id);
  }
  std::vector<std::string> take() { return std::exchange(trace, {}); }
};

}  // namespace

using Lifecycle = Fixture;

TEST_F(Lifecycle, HooksRunInFrameOrder) {
  world.time().setFixedDeltaTime(0.02f);
  make("a");
  EXPECT_EQ(take(), (std::vector<std::string>{"a.awake", "a.enable"}));
  // One full step of 0.02 has passed, so one fixed update runs, after start and before update.
  world.frame(0.02f);
  EXPECT_EQ(take(), (std::vector<std::string>{"a.start", "a.fixed", "a.update", "a.late"}));
  // A frame shorter than the fixed step owes no fixed step yet; the next one does.
  world.frame(0.01f);
  EXPECT_EQ(take(), (std::vector<std::string>{"a.update", "a.late"}));
  // The 0.01 left over from the last frame and this 0.01 add up to one step of 0.02.
  world.frame(0.01f);
  EXPECT_EQ(take(), (std::vector<std::string>{"a.fixed", "a.update", "a.late"}));
}

TEST_F(Lifecycle, ObjectsMadeDuringAFrameStartInTheNext) {
  Recorder* a = make("a");
  // Runs in each frame, so the frame count limits it to making b once.
  a->onUpdate = [this](Recorder& self) {
    if (world.time().frameCount() == 1) make("b");
    (void)self;
  };
  world.frame(0.1f);
  auto t = take();
  // b woke at once, but neither started nor updated in the frame that made it.
  EXPECT_NE(std::find(t.begin(), t.end(), "b.awake"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "b.start"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "b.update"), t.end());
  world.frame(0.1f);
  t = take();
  // If b never started, the first find would give end, which isn't less than anything, and the
  // check would fail.
  EXPECT_LT(std::find(t.begin(), t.end(), "b.start"), std::find(t.begin(), t.end(), "b.update"));
}

TEST_F(Lifecycle, DestructionWaitsForTheEndOfTheFrame) {
  Recorder* a = make("a");
  Recorder* b = make("b");
  // Taken before the destruction: afterwards the Ref tests as false, and destroyed() still tells
  // it from one that was never set.
  Ref<Recorder> refB = b;
  a->onUpdate = [&](Recorder&) { world.destroy(&b->gameObject()); };
  world.frame(0.1f);
  auto t = take();
  // b went at the end of the frame: disabled first, then destroyed.
  auto pos = [&](const char* s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(pos("b.disable"), pos("b.destroy"));
  // Nothing follows the destroy entry, not even a's late update, so the removal came after the
  // frame's hooks.
  EXPECT_EQ(t.back(), "b.destroy");
  EXPECT_FALSE(refB);
  EXPECT_TRUE(refB.destroyed());
  EXPECT_EQ(world.find("b"), nullptr);
}

TEST_F(Lifecycle, DestroyingAParentTakesItsChildrenChildrenFirst) {
  Recorder* p = make("p");
  make("c", &p->gameObject());
  world.frame(0.1f);
  take();
  // Called between frames, this still takes effect only at the end of the next frame, so a frame
  // has to run before the checks.
  world.destroy(&p->gameObject());
  world.frame(0.1f);
  auto t = take();
  auto pos = [&](const char* s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(pos("c.destroy"), pos("p.destroy"));
  EXPECT_EQ(world.objectCount(), 0u);
}

TEST_F(Lifecycle, InactiveObjectsWakeOnFirstActivation) {
  GameObject* parent = world.createObject("parent");
  parent->setActive(false);
  // The object is active itself but its parent isn't, and that is enough to hold back awake.
  Recorder* r = make("r", parent);
  EXPECT_TRUE(take().empty());
  world.frame(0.1f);
  EXPECT_TRUE(take().empty());
  // Awake and enable run inside this call; start waits for the next frame.
  parent->setActive(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"r.awake", "r.enable"}));
  world.frame(0.1f);
  EXPECT_EQ(take().front(), "r.start");
  parent->setActive(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"r.disable"}));
  r->setEnabled(false);
  parent->setActive(true);
  EXPECT_TRUE(take().empty());  // a disabled component stays quiet
  // Enable needs both an active object and an enabled component. Awake isn't repeated, since it
  // ran at the first activation.
  r->setEnabled(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"r.enable"}));
}

TEST_F(Lifecycle, RoutinesEndWithTheirComponentOrItsObjectsDeactivation) {
  Recorder* r = make("r");
  int ticks = 0;
  // The coroutine reaches ticks through the lambda's captures, which live in the lambda object and
  // not in the coroutine, so loop must outlive the routines it starts.
  auto loop = [&]() -> Routine {
    for (;;) {
      ++ticks;
      co_await NextFrame{};
    }
  };
  r->startRoutine(loop());
  world.frame(0.1f);
  world.frame(0.1f);
  // The first tick comes from startRoutine itself, which runs up to the first co_await; the two
  // frames add one each.
  EXPECT_EQ(ticks, 3);
  r->setEnabled(false);  // a disabled component keeps its routines
  world.frame(0.1f);
  EXPECT_EQ(ticks, 4);
  // Deactivating the object ends the routine for good rather than pausing it, as the count of 0
  // shows.
  r->gameObject().setActive(false);
  world.frame(0.1f);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(world.routines().count(), 0u);

  Recorder* s = make("s");
  s->startRoutine(loop());
  world.destroy(&s->gameObject());
  world.frame(0.1f);
  world.frame(0.1f);
  EXPECT_EQ(world.routines().count(), 0u);
}

TEST_F(Lifecycle, AFailingHookIsReportedAndTheFrameGoesOn) {
  Recorder* bad = make("bad");
  Recorder* good = make("good");
  bad->onUpdate = [](Recorder&) { throw std::runtime_error("kaput"); };
  // The exception stays inside frame: it becomes one entry in the error log, and the other
  // component is still updated.
  world.frame(0.1f);
  auto t = take();
  EXPECT_NE(std::find(t.begin(), t.end(), "good.update"), t.end());
  ASSERT_EQ(world.log().errors().size(), 1u);
  EXPECT_NE(world.log().errors()[0].find("kaput"), std::string::npos);
  (void)good;
}

TEST_F(Lifecycle, FixedStepsCatchUpButABoundedNumberAfterAStall) {
  make("a");
  world.time().setFixedDeltaTime(0.02f);
  world.frame(0.02f);
  take();
  // 0.1 / 0.02 makes five steps, all run within this one frame.
  world.frame(0.1f);
  auto t = take();
  EXPECT_EQ(std::count(t.begin(), t.end(), "a.fixed"), 5);
  world.frame(30.0f);  // a long stall
  t = take();
  // 30 seconds would owe 1500 steps of 0.02; the bound keeps one slow frame from causing a run of
  // even slower ones.
  EXPECT_LE(std::count(t.begin(), t.end(), "a.fixed"), 17);
}

TEST_F(Lifecycle, FindingObjectsAndComponents) {
  Recorder* root = make("Root");
  Recorder* child = make("Child", &root->gameObject());
  child->gameObject().setTag("Left");
  GameObject* hidden = world.createObject("Hidden", &root->gameObject());
  hidden->setTag("Left");
  hidden->addComponent<Recorder>("h");
  hidden->setActive(false);

  EXPECT_EQ(world.find("Root/Child"), &child->gameObject());
  EXPECT_EQ(world.find("Child"), &child->gameObject());
  // Searches skip inactive objects, so Hidden is missed here and by tag, although its tag is also
  // "Left". The type searches include it only when passed true.
  EXPECT_EQ(world.find("Hidden"), nullptr);
  EXPECT_EQ(world.findWithTag("Left"), &child->gameObject());
  EXPECT_EQ(world.findAllWithTag("Left").size(), 1u);
  EXPECT_EQ(world.findObjectsOfType<Recorder>().size(), 2u);
  EXPECT_EQ(world.findObjectsOfType<Recorder>(true).size(), 3u);
  EXPECT_EQ(root->gameObject().getComponentsInChildren<Recorder>().size(), 2u);
  EXPECT_EQ(root->gameObject().getComponentsInChildren<Recorder>(true).size(), 3u);
  // The search starts at the object itself, so Child finds its own component before Root's.
  // getComponentsInChildren likewise counts the object it is called on.
  EXPECT_EQ(child->gameObject().getComponentInParent<Recorder>(), child);
  EXPECT_EQ(root->transform().find("Child"), &child->transform());
  EXPECT_EQ(root->transform().find("Nope"), nullptr);
}

TEST_F(Lifecycle, TagSearchesKeepCreationOrderThroughRetagsDestructionAndCompaction) {
  std::vector<GameObject*> made;
  for (int i = 0; i < 200; ++i) made.push_back(world.createObject("o" + std::to_string(i)));
  // Tagged out of creation order; the first made is still the one found.
  made[150]->setTag("Cam");
  made[40]->setTag("Cam");
  made[90]->setTag("Cam");
  // Tagged in the order 150, 40, 90, yet 40 wins because it was created first.
  EXPECT_EQ(world.findWithTag("Cam"), made[40]);
  made[40]->setTag("Other");
  EXPECT_EQ(world.findWithTag("Cam"), made[90]);
  EXPECT_EQ(world.findWithTag("Other"), made[40]);
  // Most objects go, so the World closes up its list; the rest keep their order.
  for (int i = 0; i < 200; ++i)
    if (i != 40 && i != 90 && i != 150 && i != 199) world.destroy(made[static_cast<size_t>(i)]);
  // Destruction waits for the end of a frame. Only 40, 90, 150 and 199 are left, and 90 goes in a
  // second round, after the large removal.
  world.frame(0.02f);
  world.destroy(made[90]);
  world.frame(0.02f);
  GameObject* late = world.createObject("late");
  late->setTag("Cam");
  // Tagged after late but created before it, so it has to come ahead of late in the result.
  made[199]->setTag("Cam");
  std::vector<GameObject*> cams = world.findAllWithTag("Cam");
  ASSERT_EQ(cams.size(), 3u);
  EXPECT_EQ(cams[0], made[150]);
  EXPECT_EQ(cams[1], made[199]);
  EXPECT_EQ(cams[2], late);
}
