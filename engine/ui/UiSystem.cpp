/*
 * Runs the interface in two phases of the world's frame: UiPointers lays out the widgets, turns
 * mouse and touches into presses, drags, clicks and scrolling, and edits the focused field;
 * UiRender draws. Both work from placed_, the flat list that layout() fills in painting order:
 * paint() walks it forwards and widgetAt() backwards, so what is drawn last is hit first. A
 * pressed pointer has an entry in pointers_ from pointerDown() to pointerUp(). Handlers are free
 * to change the interface, so that entry is added or removed before they are called.
 */
#include "engine/ui/UiSystem.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/AssetName.h"
#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/DragHandler.h"
#include "engine/ui/ImGuiLayer.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/Widget.h"

namespace moto {

namespace fs = std::filesystem;

namespace {

// The mouse's pointer id. The search for vanished fingers skips it, since the mouse is never among
// the touches.
constexpr int kMouse = -1;

// Disabled components are left out, so an object whose handlers are all disabled is no press
// target and the search goes on to its parent.
std::vector<PointerHandler*> handlersOf(GameObject& g) {
  std::vector<PointerHandler*> out;
  for (auto& c : g.components())
    if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && c->isActiveAndEnabled()) out.push_back(h);
  return out;
}

std::vector<DragHandler*> dragHandlersOf(GameObject& g) {
  std::vector<DragHandler*> out;
  for (auto& c : g.components())
    if (auto* h = dynamic_cast<DragHandler*>(c.get()); h && c->isActiveAndEnabled()) out.push_back(h);
  return out;
}

// The object itself or its nearest parent that has handlers of a kind.
template <class F>
GameObject* nearestWith(GameObject* g, F has) {
  // A null start skips the loop and gives null, so callers can pass on a missed hit as it is.
  for (Transform* t = g ? &g->transform() : nullptr; t; t = t->parent())
    if (has(t->gameObject())) return &t->gameObject();
  return nullptr;
}

}  // namespace

// What exists only while there is a window to draw in. render() makes it, releaseGpu() drops it.
struct UiSystem::Drawing {
  std::unique_ptr<ImGuiLayer> layer;
  int listener = 0;
  bool failed = false;
};

UiSystem::UiSystem(World& world) : world_(world) {
  // Made first, so they outlive this system.
  world_.get<Input>();
  world_.get<Screen>();
  frameHook_ = world_.addPhaseHook(Phase::UiPointers, "UiSystem", [this] { frameStart(); });
  renderHook_ = world_.addPhaseHook(Phase::UiRender, "UiSystem", [this] { render(); });
  if (!world_.assets().hasLoader(std::type_index(typeid(Sprite)))) {
    // The loader captures the world and not this system, because it stays registered after the
    // system is destroyed.
    World* w = &world_;
    world_.assets().registerLoader<Sprite>([w](const std::string& name) -> std::shared_ptr<Sprite> {
      if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a sprite name");
      // The content's own pictures first, then what the build's content tools
      // drew (the workshop's piece icons), as meshes are found.
      fs::path path = fs::path(w->content().dir()) / "sprites" / (name + ".png");
      if (!fs::is_regular_file(path) && !w->generatedDir().empty())
        path = fs::path(w->generatedDir()) / "sprites" / (name + ".png");
      if (!fs::is_regular_file(path)) return nullptr;
      return Sprite::load(path.string(), name);
    });
  }
}

UiSystem::~UiSystem() {
  world_.removePhaseHook(frameHook_);
  world_.removePhaseHook(renderHook_);
  // If the Screen is gone, or has another window or context by now, the layer's context can't be
  // relied on, so it is abandoned before being destroyed.
  if (drawing_ && drawing_->layer) {
    Screen* s = world_.tryGet<Screen>();
    if (!s || !drawing_->layer->drawsInto(s->nativeWindow, s->glContext)) drawing_->layer->abandon();
  }
  releaseGpu();
}

void UiSystem::releaseGpu() {
  if (!drawing_) return;
  // The listener goes before the layer it forwards events to; 0 means none was added.
  if (drawing_->listener)
    if (auto* s = world_.tryGet<Screen>()) s->removeEventListener(drawing_->listener);
  drawing_.reset();
}

// ------------------------------------------------------------------ layout

void UiSystem::addCanvas(Canvas* c) {
  if (std::find(canvases_.begin(), canvases_.end(), c) == canvases_.end()) canvases_.push_back(c);
}

void UiSystem::removeCanvas(Canvas* c) {
  std::erase_if(canvases_, [c](const Ref<Canvas>& r) { return !r || r.get() == c; });
}

// Adds an object's widgets before its children's, depth first, so children paint over their
// parents. The group is arranged first because the children's rectangles are worked out from what
// it sets. A ScrollView narrows the clip for its children but not for itself: a clip from x 0 to
// 100 and a view from 50 to 150 leave them 50 to 100.
void UiSystem::place(GameObject& g, const UiSpace& space, const ScreenRect& clip) {
  if (auto* group = g.getComponent<LayoutGroup>(); group && group->isActiveAndEnabled()) group->arrange();
  const ScreenRect rect = space.toScreen();
  ScreenRect childClip = clip;
  for (auto& c : g.components()) {
    auto* w = dynamic_cast<Widget*>(c.get());
    if (!w || !w->isActiveAndEnabled()) continue;
    placed_.push_back({w, rect, clip, space.scale});
    if (dynamic_cast<ScrollView*>(w)) childClip = childClip.intersect(rect);
  }
  const Screen& screen = world_.get<Screen>();
  for (Transform* t : g.transform().children()) {
    GameObject& child = t->gameObject();
    if (!child.activeInHierarchy()) continue;
    place(child, uiChildSpace(space, child, screen), childClip);
  }
}

// The list is refilled on each call, so the returned reference shows the latest layout and its
// elements don't outlast the next one.
const std::vector<UiSystem::Placed>& UiSystem::layout() {
  placed_.clear();
  std::erase_if(canvases_, [](const Ref<Canvas>& c) { return !c; });
  std::vector<Canvas*> order;
  for (auto& c : canvases_)
    if (c->isActiveAndEnabled() && c->isRoot()) order.push_back(c.get());
  // Stable, so canvases with equal sortingOrder keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  const Screen& screen = world_.get<Screen>();
  const ScreenRect all{0, 0, static_cast<float>(screen.width), static_cast<float>(screen.height)};
  for (Canvas* c : order) place(c->gameObject(), uiSpaceOf(c->gameObject(), screen), all);
  return placed_;
}

// The clip test keeps a row that is scrolled out of its list from being pressed, though its
// rectangle still lies there.
Widget* UiSystem::widgetAt(Vector2 p) {
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    Widget* w = it->widget.get();
    if (w && w->raycastTarget && w->isActiveAndEnabled() && it->clip.contains(p) && w->hits(p, it->rect)) return w;
  }
  return nullptr;
}

GameObject* UiSystem::pressTargetAt(Vector2 p) {
  Widget* w = widgetAt(p);
  return nearestWith(w ? &w->gameObject() : nullptr, [](GameObject& g) { return !handlersOf(g).empty(); });
}

// ------------------------------------------------------------------ pointers

UiSystem::Pointer* UiSystem::find(int id) {
  for (auto& p : pointers_)
    if (p.id == id) return &p;
  return nullptr;
}

void UiSystem::pointerDown(int id, Vector2 p) {
  // A second press with the same id cancels the first, so an id has one entry and the earlier
  // handlers get their release.
  if (find(id)) pointerUp(id, p, true);
  Pointer st;
  st.id = id;
  st.position = st.pressPosition = p;
  const PointerEvent e{id, p};

  // A modal widget takes the whole press. The entry is still recorded, so that moves are ignored
  // and the release goes to modalRelease().
  if (Widget* m = modal(); m && m->isActiveAndEnabled()) {
    st.modal = true;
    world_.get<Input>().setPointerOnInterface(id, true);
    pointers_.push_back(st);
    m->modalPress(id, p);
    return;
  }

  Widget* hit = widgetAt(p);
  GameObject* hitObject = hit ? &hit->gameObject() : nullptr;
  // A press on the interface is the interface's: its drag is no look around.
  if (hit) world_.get<Input>().setPointerOnInterface(id, true);
  // The two searches are separate: for a button inside a scrolling list, the button takes the
  // press and the list the drag.
  GameObject* press = nearestWith(hitObject, [](GameObject& g) { return !handlersOf(g).empty(); });
  GameObject* drag = nearestWith(hitObject, [](GameObject& g) { return !dragHandlersOf(g).empty(); });

  // A press anywhere but on the field being edited ends the editing.
  if (InputField* f = focusedField(); f && (!press || &f->gameObject() != press)) focus(nullptr);

  st.pressObject = press;
  st.dragObject = drag;
  std::vector<PointerHandler*> hs = press ? handlersOf(*press) : std::vector<PointerHandler*>{};
  for (PointerHandler* h : hs) st.pressed.push_back(dynamic_cast<Component*>(h));
  // Widgets that follow the pointer themselves (a slider, the joystick) drag
  // from the first moment; others wait for the pointer to travel.
  st.dragging = drag && drag == press;
  // Recorded before the handlers run, so one that cancels this pointer finds it.
  pointers_.push_back(st);
  for (PointerHandler* h : hs) h->onPointerDown(e);
  if (st.dragging)
    for (DragHandler* d : dragHandlersOf(*drag)) d->onBeginDrag(e);
}

void UiSystem::pointerMove(int id, Vector2 p) {
  Pointer* st = find(id);
  if (!st || st->position == p) return;
  st->position = p;
  if (st->modal) return;
  const PointerEvent e{id, p};
  GameObject* drag = st->dragObject.get();
  if (!drag) return;
  if (!st->dragging) {
    // At least 10 pixels, more on dense screens: a dpiScale of 2 needs 20, while 0.5 still needs
    // 10.
    const float threshold = 10.0f * std::max(1.0f, world_.get<Screen>().dpiScale);
    if ((p - st->pressPosition).magnitude() < threshold) return;
    st->dragging = true;
    // Dragging a list by one of its buttons scrolls the list and releases the
    // button without a click.
    if (drag != st->pressObject.get()) {
      // Taken out of the entry before the calls, so pointerUp() doesn't send these handlers a
      // second release.
      std::vector<Ref<Component>> pressed = std::move(st->pressed);
      st->pressed.clear();
      st->clickable = false;
      for (auto& c : pressed)
        if (auto* h = dynamic_cast<PointerHandler*>(c.get())) h->onPointerUp(e);
      // The handlers may have added or removed pointers, which can move or erase the entry, so
      // `st` must be looked up again.
      st = find(id);
      if (!st) return;
    }
    // The drag begins where the press was, and the onDrag below brings it to the present position,
    // so the distance travelled before the threshold isn't lost.
    for (DragHandler* d : dragHandlersOf(*drag)) d->onBeginDrag({id, st->pressPosition});
  }
  for (DragHandler* d : dragHandlersOf(*drag)) d->onDrag(e);
}

void UiSystem::pointerUp(int id, Vector2 p, bool canceled) {
  Pointer* found = find(id);
  if (!found) return;
  // Works on a copy with the entry already erased, so a handler that releases the same pointer
  // again finds nothing. The order is end of drag, release, then click.
  const Pointer st = *found;
  std::erase_if(pointers_, [id](const Pointer& q) { return q.id == id; });
  const PointerEvent e{id, p};
  if (st.modal) {
    if (Widget* m = modal()) m->modalRelease(id, p);
    return;
  }
  if (st.dragging)
    if (GameObject* d = st.dragObject.get())
      for (DragHandler* h : dragHandlersOf(*d)) h->onEndDrag(e);
  // Every handler that saw the press hears the release, even if its object
  // was hidden meanwhile, so press-and-hold controls never stick.
  for (auto& c : st.pressed)
    if (auto* h = dynamic_cast<PointerHandler*>(c.get())) h->onPointerUp(e);
  GameObject* press = st.pressObject.get();
  if (canceled || !st.clickable || !press || !press->activeInHierarchy()) return;
  // The handlers above may have moved or hidden things, so the click is tested against a fresh
  // layout. It counts only if the pointer is still over the object that was pressed.
  layout();
  if (pressTargetAt(p) != press) return;
  for (PointerHandler* h : handlersOf(*press)) h->onPointerClick(e);
}

void UiSystem::readPointers() {
  Input& in = world_.get<Input>();
  const Vector2 mouse = in.mousePosition();
  // The release comes before the press, so a frame with both ends the old press and starts a new
  // one instead of merging them.
  if (find(kMouse) && in.getMouseButtonUp(0)) pointerUp(kMouse, mouse, false);
  if (in.getMouseButtonDown(0)) pointerDown(kMouse, mouse);
  if (find(kMouse)) {
    if (!in.getMouseButton(0)) pointerUp(kMouse, mouse, false);  // pressed and released within the frame
    else pointerMove(kMouse, mouse);
  }

  for (const Touch& t : in.touches()) {
    switch (t.phase) {
      case TouchPhase::Began: pointerDown(t.fingerId, t.position); break;
      case TouchPhase::Moved:
      case TouchPhase::Stationary: pointerMove(t.fingerId, t.position); break;
      case TouchPhase::Ended:
        // A tap that began and ended between two frames.
        if (!find(t.fingerId)) pointerDown(t.fingerId, t.position);
        pointerUp(t.fingerId, t.position, false);
        break;
      case TouchPhase::Canceled: pointerUp(t.fingerId, t.position, true); break;
    }
  }
  // A finger that vanished without ending (focus lost, say) lets go.
  std::vector<int> gone;
  for (auto& p : pointers_) {
    if (p.id == kMouse) continue;
    bool present = false;
    for (const Touch& t : in.touches()) present = present || t.fingerId == p.id;
    if (!present) gone.push_back(p.id);
  }
  for (int id : gone) pointerUp(id, find(id)->position, true);

  if (const float wheel = in.mouseScroll().y; wheel != 0) {
    Widget* w = widgetAt(mouse);
    GameObject* g = nearestWith(w ? &w->gameObject() : nullptr, [](GameObject& o) {
      auto* s = o.getComponent<ScrollView>();
      return s && s->isActiveAndEnabled();
    });
    if (g) {
      ScrollView* s = g->getComponent<ScrollView>();
      // The sign is turned round: a wheel step of 1 with a scrollSensitivity of 30 scrolls by -30.
      s->scrollBy(-wheel * s->scrollSensitivity);
    }
  }
}

// ------------------------------------------------------------------ text

InputField* UiSystem::focusedField() const {
  return static_cast<InputField*>(focused_.get());
}

void UiSystem::focus(InputField* field) {
  InputField* old = focusedField();
  if (old == field) return;
  // Changed before focusLost() is called, so if that ends the editing again, the check above
  // returns at once.
  focused_ = field;
  backspaceHeld_ = 0;
  if (drawing_ && drawing_->layer) drawing_->layer->setTextInput(field != nullptr);
  if (old) old->focusLost();
}

void UiSystem::typeText(std::string_view utf8) {
  if (InputField* f = focusedField(); f && f->isActiveAndEnabled()) f->typeText(utf8);
}

void UiSystem::editText() {
  InputField* f = focusedField();
  if (!f) return;
  if (!f->isActiveAndEnabled()) {
    focus(nullptr);
    return;
  }
  Input& in = world_.get<Input>();
  if (in.getKeyDown(Key::Return) || in.getKeyDown(Key::Escape)) {
    focus(nullptr);
    return;
  }
  // Backspace repeats while held, as text boxes do.
  if (in.getKeyDown(Key::Backspace)) {
    f->backspace();
    backspaceHeld_ = 0;
    backspaceRepeat_ = 0;
  } else if (in.getKey(Key::Backspace)) {
    // Unscaled time, so the repeat doesn't depend on the game's time scale. After 0.45 seconds it
    // deletes once per 0.04 seconds and carries the rest over: a frame of 0.1 seconds gives two
    // deletions and keeps 0.02.
    backspaceHeld_ += world_.time().unscaledDeltaTime();
    if (backspaceHeld_ > 0.45f) {
      backspaceRepeat_ += world_.time().unscaledDeltaTime();
      for (; backspaceRepeat_ >= 0.04f; backspaceRepeat_ -= 0.04f) f->backspace();
    }
  }
}

// ------------------------------------------------------------------ frame

void UiSystem::setModal(Widget* w) { modal_ = w; }

Widget* UiSystem::modal() const { return static_cast<Widget*>(modal_.get()); }

void UiSystem::frameStart() {
  // A modal widget that was hidden or disabled gives up its hold here, before this frame's presses
  // are read.
  if (Widget* m = modal(); m && !m->isActiveAndEnabled()) modal_.reset();
  // Must come before readPointers(), which tests hits against this list.
  layout();
  readPointers();
  editText();
}

void UiSystem::paint(UiPainter& painter) {
  // Laid out again, because handlers and other code may have changed the interface since the
  // pointers were read.
  layout();
  const Screen& screen = world_.get<Screen>();
  const ScreenRect all{0, 0, static_cast<float>(screen.width), static_cast<float>(screen.height)};
  // Drawing may change nothing, but a widget's draw is its own code: keep
  // this frame's list safe from it.
  const std::vector<Placed> list = placed_;
  for (const Placed& p : list) {
    Widget* w = p.widget.get();
    if (!w || !w->isActiveAndEnabled()) continue;
    // Most widgets need no clip of their own when theirs is the whole screen; push and pop stay
    // paired around each draw.
    const bool clipped = !(p.clip == all);
    if (clipped) painter.pushClip(p.clip);
    w->draw(painter, p.rect, p.scale);
    if (clipped) painter.popClip();
  }
  // Drawn after the list and outside its clips, so a modal part can cover other widgets and reach
  // beyond its parent's view.
  if (Widget* m = modal(); m && m->isActiveAndEnabled()) m->drawModal(painter);
  onPaintOverlay.raise(painter);
}

void UiSystem::render() {
  Screen& screen = world_.get<Screen>();
  if (!screen.hasWindow || !screen.nativeWindow || !screen.glContext) return;
  if (drawing_ && drawing_->layer && !drawing_->layer->drawsInto(screen.nativeWindow, screen.glContext)) {
    // A new window: the old one took its context with it.
    drawing_->layer->abandon();
    releaseGpu();
  }
  if (!drawing_) drawing_ = std::make_unique<Drawing>();
  if (drawing_->failed) return;
  if (!drawing_->layer) {
    try {
      drawing_->layer = std::make_unique<ImGuiLayer>(world_, screen);
    } catch (const std::exception& e) {
      // Remembered so that the attempt and its error line aren't repeated each frame; a Drawing
      // made anew starts without it.
      drawing_->failed = true;
      world_.log().error(std::string("The interface can't be drawn: ") + e.what());
      return;
    }
    drawing_->listener = screen.addEventListener([this](const void* ev) {
      if (drawing_ && drawing_->layer) drawing_->layer->event(ev, *this);
    });
    // A field may have got the focus before there was a layer, when focus() had nothing to tell.
    drawing_->layer->setTextInput(focusedField() != nullptr);
  }
  drawing_->layer->render(*this);
}

}  // namespace moto
