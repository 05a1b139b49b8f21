#pragma once
// The interface of one World (world.get<UiSystem>()). Every frame, right after
// input is read, it lays out every canvas, hit-tests the mouse and each touch
// against the widgets from the top down, and delivers pointer down, up, click
// and drag to them: down and up go to the pointer handlers of the widget hit
// (or of its nearest parent with handlers), click when a press is released
// over the object it went down on, drag to the nearest drag handler once the
// pointer moves. Several pointers work at once. With a real window it draws
// every canvas with Dear ImGui after the 3D scene; headless it runs the same
// logic without drawing.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Signal.h"
#include "engine/scene/Object.h"
#include "engine/scene/Pointer.h"
#include "engine/ui/ScreenRect.h"

namespace moto {

class World;
class GameObject;
class Component;
class Canvas;
class Widget;
class InputField;
class UiPainter;
struct UiSpace;

class UiSystem {
 public:
  explicit UiSystem(World& world);
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  // One laid-out widget: where it is, what clips it, pixels per canvas unit.
  struct Placed {
    Ref<Widget> widget;
    ScreenRect rect;
    ScreenRect clip;
    float scale = 1;
  };
  // Raised after every canvas is painted: drawing over the whole interface
  // (a debug overlay), in screen pixels.
  Signal<UiPainter&> onPaintOverlay;
  // Lays out every canvas for the current screen; the list is in draw order.
  const std::vector<Placed>& layout();

  // The topmost widget taking pointer hits at a screen point, or null.
  Widget* widgetAt(Vector2 point);
  // The object a press at `point` would go to, or null.
  GameObject* pressTargetAt(Vector2 point);
  // Whether a pointer at `point` is over the interface (game code that reads
  // raw touches uses it to leave presses on widgets alone).
  bool isOverUi(Vector2 point) { return widgetAt(point) != nullptr; }
  // Pointers holding something now.
  int activePointers() const { return static_cast<int>(pointers_.size()); }

  // --- text entry ---
  InputField* focusedField() const;
  // Ends editing of the current field (if any) and starts editing `field`.
  void focus(InputField* field);
  // Text typed by the player, for the field being edited. The window's text
  // events arrive here; tests and tools may call it too.
  void typeText(std::string_view utf8);

  // --- an open list that holds the screen ---
  void setModal(Widget* w);
  Widget* modal() const;

  // Draws every canvas, then the modal widget.
  void paint(UiPainter& painter);
  // Frees what drawing keeps on the GPU while the window's context still
  // exists; the window calls it before it closes. Drawing starts afresh on
  // the next window.
  void releaseGpu();

  // --- used by canvases ---
  void addCanvas(Canvas* c);
  void removeCanvas(Canvas* c);

 private:
  struct Pointer {
    int id = 0;
    Vector2 position, pressPosition;
    std::vector<Ref<Component>> pressed;  // handlers that got the down
    Ref<GameObject> pressObject;
    Ref<GameObject> dragObject;
    bool dragging = false;
    bool clickable = true;
    bool modal = false;
  };
  void frameStart();
  void render();
  void pointerDown(int id, Vector2 p);
  void pointerMove(int id, Vector2 p);
  void pointerUp(int id, Vector2 p, bool canceled);
  Pointer* find(int id);
  void readPointers();
  void editText();
  void place(GameObject& g, const UiSpace& space, const ScreenRect& clip);

  World& world_;
  int frameHook_ = 0, renderHook_ = 0;
  std::vector<Ref<Canvas>> canvases_;
  std::vector<Placed> placed_;
  std::vector<Pointer> pointers_;
  Ref<Component> focused_;
  Ref<Component> modal_;
  std::string typed_;
  float backspaceHeld_ = 0;
  float backspaceRepeat_ = 0;
  struct Drawing;
  std::unique_ptr<Drawing> drawing_;
};

}  // namespace moto
