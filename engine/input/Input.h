#pragma once
// Input of one World for one frame: keys held and changed this frame, the mouse,
// touches and gamepads. Platform backends and scripts feed it through the same
// calls, so game code cannot tell them apart.
#include <array>
#include <map>
#include <string>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class World;

enum class Key : uint8_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Up, Down, Left, Right, Return, Escape, Space, LeftShift, RightShift, LeftControl, RightControl,
  Tab, Backspace,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// "Up", "Return", "F1", "A", "0"...; None for an unknown name.
Key keyFromName(std::string_view name);
const char* keyName(Key k);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;       // screen pixels, origin top left
  Vector2 deltaPosition;  // since the last frame
  TouchPhase phase = TouchPhase::Began;
  // It went down on the interface (set by the UI): its movement is the
  // control's, not a look around.
  bool onInterface = false;
};

enum class GamepadButton : uint8_t {
  South, East, West, North, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight, Count
};
enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

class Input {
 public:
  explicit Input(World& world);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool getKey(Key k) const { return held_[idx(k)]; }
  bool getKeyDown(Key k) const { return down_[idx(k)]; }
  bool getKeyUp(Key k) const { return up_[idx(k)]; }
  bool anyKey() const;

  // "Mouse X" and "Mouse Y": raw pointer movement this frame (pixels, y up):
  // the mouse dragging with a button and every finger, except a pointer that
  // went down on the interface (see setPointerOnInterface);
  // "Horizontal" and "Vertical": arrow keys / WASD / left stick, -1..1; and
  // any axis defined with defineAxis.
  float getAxisRaw(std::string_view axis) const;

  // A named axis: -1 while a negative key is held, +1 for a positive one
  // (0 for both), else the gamepad axis (optionally inverted).
  struct AxisBinding {
    std::vector<Key> negative;
    std::vector<Key> positive;
    GamepadAxis gamepad = GamepadAxis::Count;  // Count: none
    bool invertGamepad = false;
  };
  void defineAxis(std::string name, AxisBinding binding);

  Vector2 mousePosition() const { return mousePosition_; }
  bool getMouseButton(int b) const { return b >= 0 && b < 3 && mouseHeld_[b]; }
  bool getMouseButtonDown(int b) const { return b >= 0 && b < 3 && mouseDown_[b]; }
  bool getMouseButtonUp(int b) const { return b >= 0 && b < 3 && mouseUp_[b]; }
  Vector2 mouseScroll() const { return scroll_; }

  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& touch(int i) const { return touches_[static_cast<size_t>(i)]; }
  const std::vector<Touch>& touches() const { return touches_; }

  bool gamepadConnected() const { return gamepads_ > 0; }
  bool gamepadButton(GamepadButton b) const { return padHeld_[static_cast<size_t>(b)]; }
  bool gamepadButtonDown(GamepadButton b) const { return padDown_[static_cast<size_t>(b)]; }
  float gamepadAxis(GamepadAxis a) const { return padAxis_[static_cast<size_t>(a)]; }

  // A scripted deflection of the floating joystick, held until the next one.
  const std::optional<Vector2>& stickOverride() const { return stick_; }

  // --- feeding (platform backends, scripts, tests) ---
  void beginFrame();  // clears this frame's changes; the World calls it first
  void setKey(Key k, bool down);
  void setMousePosition(Vector2 p) { mousePosition_ = p; }
  void addMouseDelta(Vector2 d) { mouseDelta_ += d; }
  void setMouseButton(int b, bool down);
  void addScroll(Vector2 d) { scroll_ += d; }
  void touchBegan(int finger, Vector2 p);
  void touchMoved(int finger, Vector2 p);
  void touchEnded(int finger, Vector2 p, bool canceled = false);
  void setGamepadCount(int n) { gamepads_ = n; }
  void setGamepadButton(GamepadButton b, bool down);
  void setGamepadAxis(GamepadAxis a, float v) { padAxis_[static_cast<size_t>(a)] = clamp(v, -1.0f, 1.0f); }
  void setStickOverride(std::optional<Vector2> v) { stick_ = v; }
  // Marks the mouse (id -1) or a finger as held by an on-screen control until
  // it lets go (the frame after its release), so dragging a joystick or sliding
  // off a button never turns the camera. The interface calls it when a press
  // lands on it.
  void setPointerOnInterface(int pointerId, bool on);
  // Releases everything (focus lost).
  void releaseAll();

 private:
  static size_t idx(Key k) { return static_cast<size_t>(k); }
  static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
  World& world_;
  int hook_ = 0;
  std::array<bool, kKeys> held_{}, down_{}, up_{};
  Vector2 mousePosition_, mouseDelta_, scroll_;
  bool mouseOnInterface_ = false;
  std::array<bool, 3> mouseHeld_{}, mouseDown_{}, mouseUp_{};
  std::vector<Touch> touches_;
  int gamepads_ = 0;
  std::array<bool, static_cast<size_t>(GamepadButton::Count)> padHeld_{}, padDown_{};
  std::array<float, static_cast<size_t>(GamepadAxis::Count)> padAxis_{};
  std::optional<Vector2> stick_;
  std::map<std::string, AxisBinding, std::less<>> axes_;
};

}  // namespace moto
