// The frame's phases and the World's systems: hooks run in phase order
// whatever order they were added in, a phase has one owner, and the listed
// systems are made in their order and torn down in reverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/scene/World.h"

using namespace moto;

namespace {

std::vector<std::string>* gTrace = nullptr;
void rec(const std::string& s) {
  if (gTrace) gTrace->push_back(s);
}

template <int N>
struct System {
  explicit System(World& w) : world(w) {
    rec("make " + std::to_string(N));
    // Each uses the one listed before it, in its life and its destructor.
    if constexpr (N > 1) before = w.tryGet<System<N - 1>>();
  }
  ~System() {
    // Looked up again as it goes: the index still holds the systems made
    // before this one while it is torn down.
    auto* earlier = N > 1 ? world.tryGet<System<N - 1 < 1 ? 1 : N - 1>>() : nullptr;
    rec("tear down " + std::to_string(N) + (N > 1 && earlier != before ? " alone" : ""));
    if constexpr (N > 1)
      if (earlier) earlier->used();
  }
  void used() { rec("used " + std::to_string(N)); }
  World& world;
  System<N - 1 < 1 ? 1 : N - 1>* before = nullptr;
};

// A system that hooks into the frame.
struct Hooked {
  explicit Hooked(World& w) : world(w) { id = w.addPhaseHook(Phase::Render, "Hooked", [] { rec("hooked"); }); }
  ~Hooked() { world.removePhaseHook(id); }
  World& world;
  int id = 0;
};

struct Recorder : Component {
  void fixedUpdate() override { rec("fixedUpdate"); }
  void update() override { rec("update"); }
  void lateUpdate() override { rec("lateUpdate"); }
};

WorldOptions quiet(std::shared_ptr<ComponentRegistry> r = nullptr) {
  WorldOptions o;
  o.consoleLog = false;
  o.registry = std::move(r);
  return o;
}

struct Phases : ::testing::Test {
  std::vector<std::string> trace;
  Phases() { gTrace = &trace; }
  ~Phases() override { gTrace = nullptr; }
};

}  // namespace

TEST_F(Phases, ListedSystemsAreMadeInOrderBeforeTheSetUpsAndTornDownInReverse) {
  auto r = std::make_shared<ComponentRegistry>();
  r->addSystem<System<1>>();
  r->addSystem<System<2>>();
  r->addSystem<System<3>>();
  r->addSystem<System<1>>();  // listed again: keeps its first place
  r->addWorldSetup([](World& w) { rec(w.tryGet<System<3>>() ? "setup sees 3" : "setup too early"); });
  {
    World w(quiet(r));
    EXPECT_EQ(w.systemOrder(), (std::vector<std::string>{typeid(System<1>).name(), typeid(System<2>).name(),
                                                         typeid(System<3>).name()}));
    rec("run");
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"make 1", "make 2", "make 3", "setup sees 3", "run", "tear down 3",
                                             "used 2", "tear down 2", "used 1", "tear down 1"}));
}

TEST_F(Phases, AWorldWithListedSystemsRefusesToMakeAHookedSystemOnFirstUse) {
  auto r = std::make_shared<ComponentRegistry>();
  r->addSystem<System<1>>();
  World listed(quiet(r));
  EXPECT_THROW(listed.get<Hooked>(), std::logic_error);
  EXPECT_EQ(listed.tryGet<Hooked>(), nullptr);
  EXPECT_TRUE(listed.phaseOwners().empty()) << "the refused system's hook went with it";
  // A system without hooks still comes on first use.
  EXPECT_NO_THROW(listed.get<System<2>>());

  // Listed, it is made by the set-up; in a bare World, on first use.
  auto r2 = std::make_shared<ComponentRegistry>();
  r2->addSystem<Hooked>();
  World hooked(quiet(r2));
  ASSERT_NE(hooked.tryGet<Hooked>(), nullptr);
  World bare(quiet());
  EXPECT_NO_THROW(bare.get<Hooked>());
}

TEST_F(Phases, APhaseHasOneOwner) {
  World w(quiet());
  int a = w.addPhaseHook(Phase::Audio, "AudioEngine", [] { rec("audio 1"); });
  int b = w.addPhaseHook(Phase::Audio, "AudioEngine", [] { rec("audio 2"); });
  EXPECT_THROW(w.addPhaseHook(Phase::Audio, "UiSystem", [] {}), std::logic_error);
  w.frame(0.01f);
  EXPECT_EQ(trace, (std::vector<std::string>{"audio 1", "audio 2"})) << "one owner's hooks run in the order added";
  // Once its owner's hooks are gone, the phase is free.
  w.removePhaseHook(a);
  EXPECT_THROW(w.addPhaseHook(Phase::Audio, "UiSystem", [] {}), std::logic_error);
  w.removePhaseHook(b);
  EXPECT_NO_THROW(w.addPhaseHook(Phase::Audio, "UiSystem", [] {}));
}

TEST_F(Phases, HooksRunInPhaseOrderWhateverOrderTheyWereAddedIn) {
  // Phases as the layers above define them: after an engine phase, after
  // another defined one, first in a stage; two at one place run in their
  // names' order.
  definePhase("TestLayout", Phase::ScriptedInput);
  definePhase("TestLater", Phase::UiPointers);
  const Phase early = definePhase("TestEarly", Phase::UiPointers);
  definePhase("TestAfterEarly", early);
  const Phase record = definePhase("TestRecord", Phase::PhysicsStep);
  definePhase("TestSend", Stage::Late);
  EXPECT_EQ(definePhase("TestEarly", Phase::UiPointers), early) << "defined again at its place: the same phase";
  EXPECT_THROW(definePhase("TestEarly", Phase::Render), std::logic_error) << "a name has one place";
  EXPECT_THROW(definePhase("Render", Stage::Late), std::logic_error) << "an engine phase's name";
  EXPECT_EQ(phaseStage(record), Stage::FixedStep);
  EXPECT_STREQ(phaseName(record), "TestRecord");

  World w(quiet());
  w.createObject("R")->addComponent<Recorder>();
  w.frame(0.001f);  // starts the component; less than a fixed step
  trace.clear();
  // The engine's phases and this test's, added last phase first; each phase
  // its own owner. (Phases other layers linked into this program defined are
  // left out.)
  std::vector<Phase> all;
  for (int s = 0; s < static_cast<int>(Stage::Count); ++s)
    for (Phase p : stagePhases(static_cast<Stage>(s)))
      if (p.id() < detail::kEnginePhaseCount || std::string(phaseName(p)).rfind("Test", 0) == 0) all.push_back(p);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const Phase phase = *it;
    w.addPhaseHook(phase, phaseName(phase), [phase] { rec(phaseName(phase)); });
  }
  w.frame(0.0195f);  // with the earlier frame's time: one fixed step
  const std::vector<std::string> frame{
      "FrameBegin", "InputFrame", "WindowEvents", "HandInput", "ScriptedInput", "TestLayout", "UiPointers",
      "TestEarly", "TestAfterEarly", "TestLater",
      "fixedUpdate", "PhysicsBegin", "PhysicsStep", "TestRecord", "FixedStepEnd",
      "update", "Animators", "Rigs",
      "lateUpdate", "TestSend", "Render", "Audio", "UiRender",
      "SavePreferences"};
  EXPECT_EQ(trace, frame);
  // Owners listed in the same order.
  std::vector<std::string> owners;
  for (auto& [p, owner] : w.phaseOwners())
    if (std::find(all.begin(), all.end(), p) != all.end()) owners.push_back(owner);
  std::vector<std::string> phasesOnly;
  for (auto& f : frame)
    if (f != "fixedUpdate" && f != "update" && f != "lateUpdate") phasesOnly.push_back(f);
  EXPECT_EQ(owners, phasesOnly);
}

TEST_F(Phases, HooksThatFailOrChangeTheHooksWhileTheyRun) {
  World w(quiet());
  int later = 0;
  w.addPhaseHook(Phase::Render, "test", [&] {
    rec("first");
    w.removePhaseHook(later);  // not yet run this frame: it is not
    w.addPhaseHook(Phase::Render, "test", [] { rec("added"); });
    throw std::runtime_error("broken");
  });
  later = w.addPhaseHook(Phase::Render, "test", [] { rec("removed"); });
  w.addPhaseHook(Phase::Render, "test", [] { rec("last"); });
  w.frame(0.01f);
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "last"})) << "a failing hook does not stop the others";
  ASSERT_EQ(w.log().errors().size(), 1u);
  EXPECT_NE(w.log().errors()[0].find("engine hook failed: broken"), std::string::npos);
  trace.clear();
  w.frame(0.01f);
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "last", "added"}));
}
