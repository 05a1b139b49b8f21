// Widget events bound in content reach screen actions with the right values.
#include <algorithm>

#include "UiFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

using namespace moto;
using namespace moto::testing;

namespace {

// Anchors and pivot sit at the parent's top left corner. RectTransform's y points up, so y is
// negated here and tests can count downwards from the top, as their click positions do. For
// example, rect(100, 100, 400, 40) covers x 100 to 500 and y 100 to 140.
std::string rect(float x, float y, float w, float h) {
  return R"({"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [)" +
         std::to_string(x) + ", " + std::to_string(-y) + R"(], "sizeDelta": [)" + std::to_string(w) + ", " +
         std::to_string(h) + "]}";
}

struct EventTest : UiFixture {
  Settings* settings = nullptr;
  // Puts the given widgets under a Canvas beside a Settings object, whose component the bindings
  // call and the tests inspect. The widgets are JSON text, separated by commas.
  void load(const std::string& widgets) {
    file("scenes/Panel.json", R"({"objects": [
      {"name": "Settings", "components": [{"type": "Settings"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [)" + widgets + "]}]}");
    ASSERT_TRUE(world->loadSceneNow("Panel")) << errors();
    settings = world->find("Settings")->getComponent<Settings>();
  }
  // arg is raw JSON, so a text needs its own quotes inside the string. Without it the binding has
  // no "arg" key, and the action receives the value that the event passes.
  static std::string call(const std::string& method, const std::string& arg = "") {
    return R"({"target": "Settings", "component": "Settings", "method": ")" + method + "\"" +
           (arg.empty() ? "" : ", \"arg\": " + arg) + "}";
  }
};

TEST_F(EventTest, SliderToggleAndDropdownPassTheirValues) {
  load(R"(
    {"name": "Volume", "components": [)" + rect(100, 100, 400, 40) + R"(,
      {"type": "Slider", "onValueChanged": [)" + call("SetVolume") + R"(]}]},
    {"name": "Mode", "components": [)" + rect(100, 200, 300, 50) + R"(,
      {"type": "Toggle", "isOn": true, "onValueChanged": [)" + call("SetMode") + R"(]}]},
    {"name": "Slot", "components": [)" + rect(100, 300, 300, 50) + R"(,
      {"type": "Dropdown", "options": ["Primary", "Secondary", "Tertiary"],
       "onValueChanged": [)" + call("SelectMaterial") + R"(]}]})");

  // The slider spans x 100 to 500, so 400 is (400 - 100) / 400 = 0.75 of the way, and the drag's
  // end at 200 is 0.25.
  click({400, 120});
  EXPECT_NEAR(settings->volume, 0.75f, 1e-4f);
  drag({400, 120}, {200, 120});
  EXPECT_NEAR(settings->volume, 0.25f, 1e-4f);

  // The toggle was loaded with isOn true, so the first click turns it off.
  click({150, 225});
  EXPECT_FALSE(settings->mode);
  // The press set 0.75, each step of the drag a new value.
  EXPECT_EQ(std::count(settings->calls.begin(), settings->calls.end(), "SetVolume"), 5);
  EXPECT_EQ(settings->calls.back(), "SetMode");
  click({150, 225});
  EXPECT_TRUE(settings->mode);

  // The list opens below the box: one row per option, as tall as the box.
  auto* slot = world->find("Canvas/Slot")->getComponent<Dropdown>();
  click({150, 325});
  ASSERT_TRUE(slot->isOpen());
  // The box covers y 300 to 350, and the rows below it begin at 350, 400 and 450. 475 therefore
  // falls in the third row, which has index 2.
  click({150, 475});
  EXPECT_FALSE(slot->isOpen());
  EXPECT_EQ(settings->material, 2);
  EXPECT_EQ(slot->captionText(), "Tertiary");

  // A press outside the open list closes it and reaches nothing beneath.
  click({150, 325});
  // This point is on the slider and would set 0.75 if the press got through, so the unchanged 0.25
  // below shows that it did not.
  click({400, 120});
  EXPECT_FALSE(slot->isOpen());
  EXPECT_EQ(settings->material, 2);
  EXPECT_NEAR(settings->volume, 0.25f, 1e-4f);
}

TEST_F(EventTest, FixedArgumentsOfEveryKind) {
  load(R"(
    {"name": "Panel", "components": [)" + rect(600, 300, 100, 100) + R"(]},
    {"name": "Go", "components": [)" + rect(600, 100, 200, 80) + R"(,
      {"type": "Button", "onClick": [)" + call("SetName", "\"Zé\"") + ", " + call("Paint", "\"#ff8000\"") + ", " +
       call("SelectMaterial", "2.0") + ", " + call("SetMode", "true") + ", " + call("SetVolume", "3") + ", " +
       call("showIt", R"({"object": "Canvas/Panel"})") + ", " + call("Ping") + R"(]}]})");
  click({700, 140});
  EXPECT_EQ(settings->name, "Zé");
  // Hex 80 is 128, and a colour text without an alpha part gets alpha 1.
  EXPECT_EQ(settings->colour, (Color{1, 128 / 255.0f, 0, 1}));
  // The argument was written as 2.0: a number with no fraction is accepted where the action takes
  // a whole number.
  EXPECT_EQ(settings->material, 2);
  EXPECT_TRUE(settings->mode);
  EXPECT_EQ(settings->volume, 3.0f);
  // An argument that names an object by path arrives as the object itself.
  EXPECT_EQ(settings->shown, world->find("Canvas/Panel"));
  EXPECT_EQ(settings->calls.back(), "Ping");
  EXPECT_TRUE(world->log().errors().empty()) << errors();
}

TEST_F(EventTest, BadBindingsFailAtLoadNamingTheProblem) {
  // call is the JSON of one binding; expected is a piece of text that the load error must contain.
  struct Case {
    std::string call, expected;
  } cases[] = {
      {call("NoSuchMethod"), "NoSuchMethod"},
      {R"({"target": "Settings", "component": "Mixer", "method": "SetVolume"})", "Mixer"},
      {R"({"target": "Canvas", "component": "Settings", "method": "SetVolume"})", "has no component 'Settings'"},
      {R"({"target": "Nowhere", "component": "Settings", "method": "Ping"})", "Nowhere"},
      {call("SetMode", "\"yes\""), "SetMode"},
      {call("Ping", "1"), "takes nothing"},
      {call("SetName"), "SetName"},  // a click passes nothing, and SetName needs a text
      {R"({"component": "Settings", "method": "Ping"})", "target"},
      {call("Ping", "null"), "arg"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case its own file: parsed files are cached by name.
    const std::string name = "Bad" + std::to_string(n++);
    file("scenes/" + name + ".json", R"({"objects": [
      {"name": "Settings", "components": [{"type": "Settings"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Go", "components": [{"type": "Button", "onClick": [)" + c.call + "]}]}]}]}");
    // The cases share one World and its log, so this marks where the lines of the current case
    // begin.
    const size_t before = world->log().errors().size();
    EXPECT_FALSE(world->loadSceneNow(name)) << c.call;
    ASSERT_GT(world->log().errors().size(), before);
    std::string said;
    // The new lines are joined because the checks ask only that the details are reported, not
    // which line holds them.
    for (size_t i = before; i < world->log().errors().size(); ++i) said += world->log().errors()[i] + "\n";
    // The error has to lead an author to the fault: the file, the object's path, the event and
    // then the cause.
    EXPECT_NE(said.find("scenes/" + name + ".json"), std::string::npos) << said;
    EXPECT_NE(said.find("Canvas/Go"), std::string::npos) << said;
    EXPECT_NE(said.find("onClick"), std::string::npos) << said;
    EXPECT_NE(said.find(c.expected), std::string::npos) << c.call << "\n" << said;
  }
}

TEST_F(EventTest, AFailingActionIsAnErrorLineAndTheRestStillRun) {
  load(R"(
    {"name": "Go", "components": [)" + rect(600, 100, 200, 80) + R"(,
      {"type": "Button", "onClick": [)" + call("Broken") + ", " + call("Ping") + R"(]}]})");
  click({700, 140});
  // Broken is bound ahead of Ping and leaves no entry of its own, so a lone Ping shows that the
  // call after the failure still ran.
  ASSERT_EQ(settings->calls, std::vector<std::string>{"Ping"});
  ASSERT_EQ(world->log().errors().size(), 1u);
  EXPECT_NE(world->log().errors()[0].find("the mixer is gone"), std::string::npos);
  EXPECT_NE(world->log().errors()[0].find("Broken"), std::string::npos);

  // A target destroyed since the load: the call reports it, others go on.
  world->destroy(world->find("Settings"));
  // Destruction takes effect in this frame. From here on, settings points to a destroyed
  // component, so the rest of the test reads only the log.
  frame();
  click({700, 140});
  // One line from the first click, plus one for each of the two bindings whose target is gone.
  EXPECT_EQ(world->log().errors().size(), 3u);
  EXPECT_NE(world->log().errors()[2].find("gone"), std::string::npos);
}

TEST_F(EventTest, CodeListenersAndCodeBindings) {
  makeCanvas();
  auto* slider = widget<Slider>("Zoom", 100, 100, 400, 40);
  slider->minValue = 0;
  slider->maxValue = 10;
  slider->wholeNumbers = true;
  std::vector<float> seen;
  // The listener holds seen by reference, so seen must live until the listener is removed; the id
  // is what removes it.
  int id = slider->onValueChanged.addListener([&](const EventValue& v) { seen.push_back(eventFloat(v)); });
  auto* s = world->createObject("Settings")->addComponent<Settings>();
  // addCall returns the reason for a refusal, or an empty text once the call is bound. This
  // message lists the component's actions, so adding or renaming one in Settings changes the
  // expected text.
  EXPECT_EQ(slider->onValueChanged.addCall(s->gameObject(), "Settings", "NoSuch"),
            "component 'Settings' has no action 'NoSuch' (it has: Broken, Paint, Ping, SelectMaterial, SetMode, SetName, "
            "SetVolume, showIt)");
  EXPECT_EQ(slider->onValueChanged.addCall(s->gameObject(), "Settings", "SetName"),
            "action 'SetName' takes a text, and the event passes a number (give an \"arg\")");
  // The event passes a float, and an action that takes a whole number accepts it.
  EXPECT_EQ(slider->onValueChanged.addCall(s->gameObject(), "Settings", "SelectMaterial"), "");

  // (265 - 100) / 400 * 10 = 4.125, which becomes 4. The click at 268 below gives 4.2, also 4, and
  // an unchanged value raises no event.
  click({265, 120});  // 41% of the way: 4 in whole numbers
  EXPECT_EQ(seen, std::vector<float>{4});
  EXPECT_EQ(s->material, 4);
  click({268, 120});  // still 4: no event
  EXPECT_EQ(seen.size(), 1u);
  slider->onValueChanged.removeListener(id);
  // Setting the value from code raises the event too. The listener is gone, but the bound call
  // stays, so material follows while seen does not grow.
  slider->setValue(7);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(s->material, 7);
  // Changes the value without raising the event, so material keeps the earlier 7.
  slider->setValueWithoutNotify(9);
  EXPECT_EQ(s->material, 7);
  EXPECT_EQ(slider->value(), 9);
}

}  // namespace
