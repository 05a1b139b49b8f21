/*
 * Turns the events that sources feed in into per-frame input state for keys, mouse, touches and
 * gamepad. Held states last until a release, while pressed and released flags, movement and scroll
 * last one frame: a hook on the World's InputFrame phase clears them before new events arrive.
 * Axes are worked out on demand from that state, with keys taking precedence over the gamepad.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <string>

#include "engine/scene/World.h"

namespace moto {

namespace {
struct KeyName {
  Key key;
  const char* name;
};
// Letters and digits are absent because both lookups below compute them from their position in the
// enum.
constexpr KeyName kNames[] = {
    {Key::Up, "Up"}, {Key::Down, "Down"}, {Key::Left, "Left"}, {Key::Right, "Right"},
    {Key::Return, "Return"}, {Key::Escape, "Escape"}, {Key::Space, "Space"}, {Key::LeftShift, "LeftShift"},
    {Key::RightShift, "RightShift"}, {Key::LeftControl, "LeftControl"}, {Key::RightControl, "RightControl"},
    {Key::Tab, "Tab"}, {Key::Backspace, "Backspace"},
    {Key::F1, "F1"}, {Key::F2, "F2"}, {Key::F3, "F3"}, {Key::F4, "F4"}, {Key::F5, "F5"}, {Key::F6, "F6"},
    {Key::F7, "F7"}, {Key::F8, "F8"}, {Key::F9, "F9"}, {Key::F10, "F10"}, {Key::F11, "F11"}, {Key::F12, "F12"},
};
}  // namespace

// Names are case-sensitive: "C" is Key::A plus 2, while "c" gives None. The arithmetic needs the
// letters, and likewise the digits, to be consecutive in Key.
Key keyFromName(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Alpha0) + (c - '0'));
    return Key::None;
  }
  for (auto& k : kNames)
    if (name == k.name) return k.key;
  return Key::None;
}

const char* keyName(Key k) {
  static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                  "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  int i = static_cast<int>(k);
  if (k >= Key::A && k <= Key::Z) return letters[i - static_cast<int>(Key::A)];
  if (k >= Key::Alpha0 && k <= Key::Alpha9) return digits[i - static_cast<int>(Key::Alpha0)];
  for (auto& n : kNames)
    if (n.key == k) return n.name;
  return "None";
}

// The hook captures `this`, so the destructor has to remove it, and the World must outlive this
// object.
Input::Input(World& world) : world_(world) {
  // Before every other frame-start hook, so that sources feed a clean frame.
  hook_ = world_.addPhaseHook(Phase::InputFrame, "Input", [this] { beginFrame(); });
  defineAxis("Horizontal", {{Key::Left, Key::A}, {Key::Right, Key::D}, GamepadAxis::LeftX, false});
  defineAxis("Vertical", {{Key::Down, Key::S}, {Key::Up, Key::W}, GamepadAxis::LeftY, true});
}

// Defining a name again replaces its earlier binding.
void Input::defineAxis(std::string name, AxisBinding binding) { axes_[std::move(name)] = std::move(binding); }

Input::~Input() { world_.removePhaseHook(hook_); }

bool Input::anyKey() const { return std::any_of(held_.begin(), held_.end(), [](bool b) { return b; }); }

// An unknown axis reads as 0. Both mouse axes add up the mouse and every touch, leaving out those
// on the interface; a finger sliding from y 100 to y 130 contributes -30 to "Mouse Y".
float Input::getAxisRaw(std::string_view axis) const {
  if (axis == "Mouse X" || axis == "Mouse Y") {
    Vector2 d = mouseOnInterface_ ? Vector2{} : mouseDelta_;
    for (const Touch& t : touches_)
      if (!t.onInterface) d += Vector2{t.deltaPosition.x, -t.deltaPosition.y};  // screen y grows downwards
    return axis == "Mouse X" ? d.x : d.y;
  }
  auto it = axes_.find(axis);
  if (it == axes_.end()) return 0.0f;
  const AxisBinding& b = it->second;
  auto any = [this](const std::vector<Key>& keys) {
    return std::any_of(keys.begin(), keys.end(), [this](Key k) { return getKey(k); });
  };
  float v = (any(b.positive) ? 1.0f : 0.0f) - (any(b.negative) ? 1.0f : 0.0f);
  // The gamepad counts only when the keys give 0, which includes opposite keys held together.
  // "Vertical" inverts it, so a stick value of -0.5 reads as 0.5.
  if (v == 0.0f && b.gamepad != GamepadAxis::Count) v = gamepadAxis(b.gamepad) * (b.invertGamepad ? -1.0f : 1.0f);
  return v;
}

void Input::beginFrame() {
  down_.fill(false);
  up_.fill(false);
  mouseDown_.fill(false);
  mouseUp_.fill(false);
  padDown_.fill(false);
  mouseDelta_ = {};
  scroll_ = {};
  // While button 0 is held the flag survives the frame, so a drag begun on the interface still
  // belongs to it after leaving it.
  if (!mouseHeld_[0]) mouseOnInterface_ = false;
  // Ended and canceled touches are removed here rather than when they end, so readers get to see
  // the final phase for a frame. The others count as stationary until they move again.
  std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (auto& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
}

void Input::setKey(Key k, bool down) {
  if (k == Key::None || k == Key::Count) return;
  size_t i = idx(k);
  // A repeated report of the same state sets no flag, so key repeat does not look like new
  // presses. A press and release within one frame leave both flags set, and the tap is not lost.
  if (held_[i] == down) return;
  held_[i] = down;
  (down ? down_ : up_)[i] = true;
}

void Input::setMouseButton(int b, bool down) {
  if (b < 0 || b >= 3 || mouseHeld_[b] == down) return;
  mouseHeld_[b] = down;
  (down ? mouseDown_ : mouseUp_)[b] = true;
}

void Input::touchBegan(int finger, Vector2 p) {
  // A finger that comes down again replaces its earlier entry, even one that ended this frame, so
  // an id occurs once in the list.
  std::erase_if(touches_, [finger](const Touch& t) { return t.fingerId == finger; });
  touches_.push_back({finger, p, {}, TouchPhase::Began});
}

void Input::touchMoved(int finger, Vector2 p) {
  for (auto& t : touches_)
    if (t.fingerId == finger) {
      // Several moves in a frame add up: 10 to 14 to 20 gives a delta of 10. A touch that began
      // this frame keeps that phase, or its start would go unnoticed.
      t.deltaPosition += p - t.position;
      t.position = p;
      if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
    }
}

void Input::touchEnded(int finger, Vector2 p, bool canceled) {
  for (auto& t : touches_)
    if (t.fingerId == finger) {
      t.deltaPosition += p - t.position;
      t.position = p;
      t.phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
    }
}

void Input::setPointerOnInterface(int pointerId, bool on) {
  // -1 stands for the mouse; other ids are fingers, and an id with no current touch changes
  // nothing.
  if (pointerId == -1) {
    mouseOnInterface_ = on;
    return;
  }
  for (auto& t : touches_)
    if (t.fingerId == pointerId) t.onInterface = on;
}

void Input::setGamepadButton(GamepadButton b, bool down) {
  size_t i = static_cast<size_t>(b);
  if (padHeld_[i] == down) return;
  padHeld_[i] = down;
  if (down) padDown_[i] = true;
}

void Input::releaseAll() {
  // Going through the setters gives held keys and mouse buttons their released flag, as a real
  // release would. Touches are only marked canceled and leave the list at the next beginFrame().
  for (size_t i = 0; i < kKeys; ++i)
    if (held_[i]) setKey(static_cast<Key>(i), false);
  for (int b = 0; b < 3; ++b) setMouseButton(b, false);
  for (auto& t : touches_) t.phase = TouchPhase::Canceled;
  padHeld_.fill(false);
  padAxis_.fill(0.0f);
}

}  // namespace moto
