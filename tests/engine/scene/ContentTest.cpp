/*
 * Writes small JSON templates and scenes into a temporary directory, builds a World on it and
 * checks what loading produces. The path runs from text on disk, through the registered component
 * types and their reflect methods, to live objects whose fields and references the tests read
 * back. Failures come out as a null or false result plus an entry in the World's error log, which
 * the tests match by substring. Files are written before the load that reads them, and a World
 * must have been made before anything asks for its errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"

using namespace moto;
namespace fs = std::filesystem;

namespace {

// Not a Component: having reflect is enough for it to be nested as a single field or as the
// element of a vector. Errors inside it carry the whole path, such as 'gear.teeth' or
// 'gears[0].ratio'.
struct Gear {
  float ratio = 0;
  int teeth = 0;
  void reflect(Fields& f) {
    f("ratio", ratio);
    f("teeth", teeth);
  }
};

// Carries one field for each kind of value the tests load. The JSON key is the string given in
// reflect, and a key that isn't listed there is an error rather than being ignored.
struct Widget : Component {
  float speed = 1;
  int count = 0;
  bool flag = false;
  std::string label = "none";
  Vector3 offset;
  Quaternion turn;
  Color tint;
  Curve curve;
  Gear gear;
  std::vector<Gear> gears;
  std::vector<float> numbers;
  Ref<GameObject> target;
  Ref<Widget> partner;
  TemplateRef spawn;
  bool awokeWithTarget = false;
  // Remembers the state of target at the moment of waking. Looking at target after instantiate
  // returns couldn't tell whether it was set before or after awake.
  void awake() override { awokeWithTarget = static_cast<bool>(target); }
  void reflect(Fields& f) override {
    f("speed", speed);
    f("count", count);
    f("flag", flag);
    f("label", label);
    f("offset", offset);
    f("turn", turn);
    f("tint", tint);
    f("curve", curve);
    f("gear", gear);
    f("gears", gears);
    f("numbers", numbers);
    f("target", target);
    f("partner", partner);
    f("spawn", spawn);
  }
};

// Covers the field options. A required reference fails both when its key is absent and when it is
// null, with different messages, and a range on a vector is checked for each element.
struct Strict : Component {
  Gear gear;
  Ref<GameObject> wheel;
  float grip = 1;
  std::vector<float> ratios;
  void reflect(Fields& f) override {
    f("gear", gear);
    f("wheel", wheel, field::required);
    f("grip", grip, field::range(0, 2));
    f("ratios", ratios, field::range(0.1, 10));
  }
};

struct ContentFixture : ::testing::Test {
  // The process id and the test name keep tests that run at the same time out of each other's
  // files.
  fs::path dir = fs::temp_directory_path() / ("moto-content-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<World> world;
  ContentFixture() {
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "templates");
  }
  // The World goes first, so it no longer exists when its content directory is removed.
  ~ContentFixture() override {
    world.reset();
    fs::remove_all(dir);
  }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be loaded straight after. It doesn't create directories: rel has to lie under scenes or
  // templates, which the constructor made.
  void file(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // Each call replaces the previous World, so references and object pointers from an earlier call
  // dangle afterwards. Both component types are registered before the World is built, under the
  // names the JSON uses in "type".
  World& make() {
    auto reg = std::make_shared<ComponentRegistry>();
    reg->add<Widget>("Widget");
    reg->add<Strict>("Strict");
    WorldOptions o;
    o.contentDir = dir.string();
    o.registry = reg;
    o.consoleLog = false;
    world = std::make_unique<World>(o);
    return *world;
  }
  // Gives the newest error, or an empty string when there is none. It dereferences world, so make
  // has to come first.
  std::string lastError() { return world->log().errors().empty() ? "" : world->log().errors().back(); }
};

}  // namespace

TEST_F(ContentFixture, TemplateFieldsAndReferencesAreFilled) {
  file("templates/Thing.json", R"({
    "name": "Thing", "tag": "Player", "layer": 8,
    "components": [{"type": "Widget", "speed": 2.5, "count": 3, "flag": true, "label": "hi",
      "offset": [1, 2, 3], "turn": [0, 90, 0], "tint": "#ff000080",
      "curve": [[0, 0], [1, 10]], "gear": {"ratio": 0.5, "teeth": 12},
      "gears": [{"ratio": 1}, {"teeth": 4}], "numbers": [1, 2, 3],
      "target": "Thing/Arm/Hand", "partner": "Thing/Arm", "spawn": "Thing"}],
    "children": [{"name": "Arm", "position": [0, 1, 0],
      "components": [{"type": "Widget", "enabled": false}],
      "children": [{"name": "Hand"}]}]
  })");
  World& w = make();
  // The position and rotation given here place the root. The half turn is about the y axis and the
  // shift is along x, so Arm, one unit above the root, is still at height 1 below.
  GameObject* g = w.instantiate("Thing", {5, 0, 0}, Quaternion::euler(0, 180, 0));
  ASSERT_NE(g, nullptr) << lastError();
  auto* wd = g->getComponent<Widget>();
  EXPECT_EQ(g->tag(), "Player");
  EXPECT_EQ(g->layer(), 8);
  EXPECT_FLOAT_EQ(wd->speed, 2.5f);
  EXPECT_EQ(wd->count, 3);
  EXPECT_TRUE(wd->flag);
  EXPECT_EQ(wd->label, "hi");
  EXPECT_EQ(wd->offset, Vector3(1, 2, 3));
  EXPECT_NEAR(wd->turn.eulerAngles().y, 90, 1e-3);
  EXPECT_NEAR(wd->tint.r, 1, 1e-6);
  // The last two hex digits are the alpha: 0x80 is 128, so 128 / 255, about 0.502.
  EXPECT_NEAR(wd->tint.a, 128 / 255.0, 1e-6);
  // The keys are (0, 0) and (1, 10), so halfway between them the curve gives 5.
  EXPECT_NEAR(wd->curve(0.5f), 5, 1e-4);
  EXPECT_FLOAT_EQ(wd->gear.ratio, 0.5f);
  ASSERT_EQ(wd->gears.size(), 2u);
  EXPECT_EQ(wd->gears[1].teeth, 4);
  EXPECT_EQ(wd->numbers, (std::vector<float>{1, 2, 3}));
  // Paths in the JSON start with the root's own name, "Thing/Arm/Hand", while Transform::find
  // starts below the transform it is called on, hence "Arm/Hand".
  EXPECT_EQ(wd->target.get(), &g->transform().find("Arm/Hand")->gameObject());
  // A component reference is written as the path of an object and resolves to the component of the
  // wanted type on it.
  EXPECT_EQ(wd->partner.get(), g->transform().find("Arm")->gameObject().getComponent<Widget>());
  EXPECT_FALSE(wd->partner->enabled());
  EXPECT_EQ(wd->spawn.name, "Thing");
  EXPECT_TRUE(wd->awokeWithTarget);  // references are set before anything wakes
  EXPECT_NEAR(g->transform().position().x, 5, 1e-5);
  EXPECT_NEAR(g->transform().find("Arm")->position().y, 1, 1e-5);
}

TEST_F(ContentFixture, ScenesReplaceEachOtherButKeepPersistentObjects) {
  file("templates/Thing.json", R"({"name": "Thing", "components": [{"type": "Widget"}]})");
  file("scenes/A.json", R"({"objects": [{"name": "Stay", "keepAcrossScenes": true},
                                         {"template": "Thing", "name": "T1", "position": [1, 0, 0]},
                                         {"name": "Other", "components": [{"type": "Widget", "target": "T1"}]}]})");
  file("scenes/B.json", R"({"objects": [{"name": "InB"}]})");
  // The order here gives the scene indices: A is 0 and B is 1, so loadScene(1) means B and 7 is
  // out of range.
  file("scenes/list.json", R"(["A", "B"])");
  World& w = make();
  // Any code can hear a scene load, whichever way it was loaded.
  std::vector<std::string> heard;
  // The callback reads sceneName, so the test also shows that the name has already changed when
  // listeners are told.
  Subscription listening = w.onSceneLoaded().scoped([&] { heard.push_back(w.sceneName()); });
  ASSERT_TRUE(w.loadSceneNow("A")) << lastError();
  // The reference crosses from one scene object to another, and uses the name the scene gave the
  // instance, not the template's "Thing".
  EXPECT_EQ(w.find("Other")->getComponent<Widget>()->target.get(), w.find("T1"));
  EXPECT_EQ(w.sceneName(), "A");
  ASSERT_TRUE(w.loadScene(1));
  EXPECT_NE(w.find("T1"), nullptr);  // not before the end of the frame
  w.frame(0.1f);
  EXPECT_EQ(w.sceneName(), "B");
  EXPECT_EQ(w.find("T1"), nullptr);
  EXPECT_NE(w.find("Stay"), nullptr);
  EXPECT_NE(w.find("InB"), nullptr);
  // An unknown index or name is refused at once through the return value, with no frame needed.
  EXPECT_FALSE(w.loadScene(7));
  EXPECT_FALSE(w.loadScene("Nowhere"));

  auto done = w.loadSceneAsync("A");
  // The file is read on another thread; the scene changes on a later frame.
  for (int i = 0; i < 2000 && !done.done(); ++i) {
    w.frame(0.01f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done.done());
  EXPECT_EQ(w.sceneName(), "A");
  EXPECT_NE(w.find("T1"), nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"A", "B", "A"})) << "now, at the end of a frame, in the background";
}

TEST_F(ContentFixture, ContentErrorsNameFileObjectAndField) {
  // expect is only a part of the message. Some cases spell out file, object, component and field,
  // the others just the piece that matters to them.
  struct Case {
    const char* json;
    const char* expect;
  } cases[] = {
      {R"({"name": "R", "components": [{"type": "Widget", "speed": "fast"}]})",
       "templates/Bad.json: object 'R' component 'Widget': field 'speed': expected a number"},
      {R"({"name": "R", "children": [{"name": "C", "components": [{"type": "Widget", "gear": {"teeth": 1.5}}]}]})",
       "templates/Bad.json: object 'R/C' component 'Widget': field 'gear.teeth': expected a whole number"},
      {R"({"name": "R", "components": [{"type": "Widget", "target": "R/Missing"}]})",
       "templates/Bad.json: object 'R' component 'Widget': field 'target': there is no object at 'R/Missing'"},
      {R"({"name": "R", "components": [{"type": "Widget", "partner": "R/C"}], "children": [{"name": "C"}]})",
       "field 'partner': object 'R/C' has no "},
      {R"({"name": "R", "components": [{"type": "Gizmo"}]})", "object 'R': field 'components': unknown component type 'Gizmo'"},
      {R"({"name": "R", "components": [{"type": "Widget", "sped": 1}]})", "field 'sped': unknown field"},
      {R"({"name": "R", "components": [{"type": "Widget", "gears": [{"ratio": true}]}]})", "field 'gears[0].ratio': expected a number"},
      {R"({"name": "R", "components": [{"type": "Widget", "spawn": "Nope"}]})", "field 'spawn': there is no template 'Nope'"},
      {R"({"name": "R", "position": [1, 2]})", "object 'R': field 'position': expected a position"},
      {R"({"name": "R", "components": [)", "templates/Bad.json: invalid JSON"},
      // Numbers beyond what a double, a float or an int holds: once an uncaught exception or undefined.
      {R"({"name": "R", "components": [{"type": "Widget", "speed": 1e400}]})",
       "templates/Bad.json: invalid JSON: object 'R' component 'Widget': field 'speed': number overflow parsing '1e400'"},
      {R"({"name": "R", "children": [{"name": "C", "scale": [1, 2, -3e400]}]})",
       "invalid JSON: object 'R/C': field 'scale': number overflow"},
      {R"({"name": "R", "components": [{"type": "Widget", "speed": 1e39}]})", "field 'speed': the number 1e+39 is too large"},
      {R"({"name": "R", "components": [{"type": "Widget", "gear": {"teeth": 1e300}}]})",
       "field 'gear.teeth': expected a whole number"},
      {R"({"name": "R", "position": [1e39, 0, 0]})", "object 'R': field 'position': the number 1e+39 is too large"},
      {R"({"name": "R", "components": [{"type": "Widget", "tint": [1e39, 0, 0]}]})", "field 'tint': the number 1e+39"},
      {R"({"name": "R", "components": [{"type": "Widget", "tint": "#1g2g3g"}]})",
       "field 'tint': expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\""},
      {R"({"name": "R", "components": [{"type": "Strict"}]})",
       "templates/Bad.json: object 'R' component 'Strict': field 'wheel': a required field is missing"},
      {R"({"name": "R", "components": [{"type": "Strict", "wheel": null}]})", "field 'wheel': a required reference is not set"},
      {R"({"name": "R", "components": [{"type": "Strict", "wheel": "R", "grip": 2.5}]})",
       "field 'grip': expected a number from 0 to 2"},
      {R"({"name": "R", "components": [{"type": "Strict", "wheel": "R", "ratios": [1, 0]}]})",
       "field 'ratios[1]': expected a number from 0.1 to 10"},
  };
  // The same file is overwritten for each case and a new World made, so neither errors nor loaded
  // content carry over. The large numbers fail at different stages: 1e400 exceeds a double (about
  // 1.8e308) and is stopped while parsing, 1e39 fits a double but not a float (about 3.4e38), and
  // 1e300 fits a double but not an int.
  for (auto& c : cases) {
    file("templates/Bad.json", c.json);
    World& w = make();
    EXPECT_EQ(w.instantiate("Bad"), nullptr) << c.json;
    EXPECT_NE(lastError().find(c.expect), std::string::npos) << "got: " << lastError() << "\nwanted: " << c.expect;
    EXPECT_EQ(w.objectCount(), 0u) << "a failed load leaves nothing behind";
  }
  World& w = make();
  EXPECT_FALSE(w.loadSceneNow("Missing"));
  EXPECT_NE(lastError().find("Scene 'Missing' couldn't be loaded"), std::string::npos);

  // Names longer than a file name may be are no scene or template, not a
  // file-system failure thrown out of the game.
  const std::string longName(300, 'T');
  // The raw string is split so that the 300 letters can be joined in; common file systems allow
  // 255 bytes for a name.
  file("templates/Bad.json", R"({"name": "R", "components": [{"type": "Widget", "spawn": ")" + longName + R"("}]})");
  World& again = make();
  EXPECT_EQ(again.instantiate("Bad"), nullptr);
  // Matching stops after three letters, so the test doesn't depend on how much of the name the
  // message prints.
  EXPECT_NE(lastError().find("field 'spawn': there is no template 'TTT"), std::string::npos) << lastError();
  EXPECT_EQ(again.instantiate(longName), nullptr);
  EXPECT_FALSE(again.loadSceneNow(longName));
  EXPECT_FALSE(again.sceneExists(longName));
}
