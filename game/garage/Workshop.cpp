#include "game/garage/Workshop.h"

#include <cmath>

#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "engine/input/Screen.h"
#include "game/camera/GarageOrbit.h"
#include "game/camera/mudancasfilmadora.h"
#include "game/camera/FreeLookRig.h"
#include "game/camera/MotoPerfectMouseLook.h"
#include "game/camera/filmagens.h"
#include "game/garage/ModPiece.h"
#include "game/garage/WorkshopProfile.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

namespace {
// Fetched through World::get, so the owner's bike, the spot, the screen and the last piece belong
// to one World and are not process-wide globals.
struct WorkshopStatics {
  mecanica::Shared mec;
  Ref<modifica> place;
  Ref<garagemnooff> screen;
  Ref<ModPiece> lastPiece;
};

// Moves the bike and its wheel and suspension bodies together so that the
// frame stands at `xz` (its own height kept) facing `yaw`, their motion turned
// with them. The lean reference the frame's joint holds it to goes along: left
// on the old heading until its own update, the joint (heading free, roll
// locked) would read a half turn as a roll to undo and wrench the frame round
// in the physics steps before that update, a turn the bike kept once let go.
void placeBike(Rigidbody& frame, GameObject& bike, const Vector3& xz, float yaw) {
  const Vector3 from = frame.position();
  const Vector3 e = frame.rotation().eulerAngles();
  const Quaternion turn = Quaternion::euler(0, yaw - e.y, 0);
  const Vector3 to{xz.x, from.y, xz.z};
  for (Rigidbody* rb : bike.getComponentsInChildren<Rigidbody>(true)) {
    const Vector3 p = to + turn * (rb->position() - from);
    rb->setRotation(turn * rb->rotation());
    rb->setPosition(p);
    rb->setVelocity(turn * rb->velocity());
    rb->setAngularVelocity(turn * rb->angularVelocity());
  }
  if (auto* joint = bike.getComponent<ConfigurableJoint>())
    if (Rigidbody* lean = joint->connectedBody(); lean && lean->isKinematic()) {
      lean->setRotation(turn * lean->rotation());
      lean->setPosition(to);
    }
}
}  // namespace

// ---------------------------------------------------------------- ascategorio

ascategorio::ascategorio() {
  // Only indices of pieces this category has can come from another peer.
  active.accept = [this](const int& v) { return v >= 0 && v < static_cast<int>(pieces.size()); };
}

void ascategorio::reflect(Fields& f) {
  f("categoryName", categoryName);
  f("pieces", pieces);
  f("pivoPosition", pivoPosition);
  f("radius", radius);
  f("height", height);
}

void ascategorio::start() {
  // The owner's bike shows the piece its player chose last time; every later
  // choice is kept for the next spawn.
  const std::string key = workshopChoiceKey(gameObject(), categoryName);
  // Restored before the subscription below, so bringing back an old choice does not write it to
  // the profile again. The count drops an index the category no longer has.
  if (isOwner())
    if (auto stored = storedChoice(world(), key, static_cast<int>(pieces.size()))) active = *stored;
  // Each peer swaps the visible piece, but only the owner stores the index, or other players'
  // choices would land in this player's profile.
  sub_ = active.onValueChanged.subscribe([this, key](const int& a, const int& b) {
    onActiveChanged(a, b);
    if (isOwner()) storeChoice(world(), key, b);
  });
  // The subscription reports later changes only, so the value already held is applied by hand;
  // without this a fresh copy would show whatever the template had active.
  onActiveChanged(0, active.value());
}

void ascategorio::onDestroy() { active.onValueChanged.unsubscribe(sub_); }

void ascategorio::onActiveChanged(int, int current) {
  for (auto& p : pieces)
    if (p) p->gameObject().setActive(false);
  if (current >= 0 && current < static_cast<int>(pieces.size()) && pieces[current])
    pieces[current]->gameObject().setActive(true);
  // The workshop screen's list of this category follows, whatever changed it.
  if (auto& screen = garagemnooff::Instance(world()); screen && screen->onPieces) screen->MarkFitted();
}

// ------------------------------------------------------------------- mecanica

mecanica::Shared& mecanica::shared(World& w) { return w.get<WorkshopStatics>().mec; }

// Undoes what categorias::GetPieces did to the shared camera, using the values saved by the
// owner's start. The pivot goes back in local space, so it returns to its place on the bike
// wherever the bike now stands.
void mecanica::ResetCamera(World& w) {
  Shared& s = shared(w);
  if (s.CMFreelook) {
    s.CMFreelook->middleRig.height = s.realHeight;
    s.CMFreelook->middleRig.radius = s.realRadius;
  }
  if (s.pivoCamera) s.pivoCamera->transform().setLocalPosition(s.realPivoPosition);
}

void mecanica::reflect(Fields& f) { f("ControllersCanvas", ControllersCanvas); }

void mecanica::start() {
  categories.clear();
  for (ascategorio* c : gameObject().getComponentsInChildren<ascategorio>()) categories.emplace_back(c);
  Shared& s = shared(world());
  if (isOwner()) s.Owner = this;
  childs.clear();
  for (Transform* t : transform().children()) childs.emplace_back(&t->gameObject());
  sub_ = isOnShop.onValueChanged.subscribe([this](const bool& a, const bool& b) { onShopChanged(a, b); });
  rb = gameObject().getComponent<Rigidbody>();
  // A remote bike applies its present state once and stops here; going on would replace the shared
  // camera pivot and rig with those of somebody else's bike.
  if (!isOwner()) {
    onShopChanged(false, isOnShop.value());
    return;
  }
  if (Transform* pivot = transform().find("pivo camera")) {
    s.pivoCamera = &pivot->gameObject();
    s.realPivoPosition = pivot->localPosition();
  }
  if (Transform* rig = transform().find("CM FreeLook1")) s.CMFreelook = rig->gameObject().getComponent<FreeLookRig>();
  if (s.CMFreelook) {
    // These resting values must be saved before any category button changes the rig, since
    // ResetCamera has no other source for them.
    s.realRadius = s.CMFreelook->middleRig.radius;
    s.realHeight = s.CMFreelook->middleRig.height;
    // The orbit control is given the address of an axis inside the rig, which is why onDestroy
    // sets it back to null.
    world().get<GarageOrbit>().horizontalAxis = &s.CMFreelook->horizontalAxis;
  }
}

void mecanica::onDestroy() {
  isOnShop.onValueChanged.unsubscribe(sub_);
  Shared& s = shared(world());
  // A bike that is no longer the registered owner leaves the shared state alone, so destroying an
  // old one after its replacement has started does not disturb the new one.
  if (s.Owner.get() == this) {
    if (s.CMFreelook) world().get<GarageOrbit>().horizontalAxis = nullptr;
    s.isOnOficina = false;
  }
}

// Hidden means not drawn: the children's renderers go off, their bodies and
// joints stay as they are so the copy keeps following its owner.
void mecanica::setChildrenVisible(bool on) {
  // This works on the renderers' enabled flag, while ascategorio switches whole objects active, so
  // neither overwrites the other's choice.
  for (auto& c : childs)
    if (c)
      for (MeshRenderer* r : c->getComponentsInChildren<MeshRenderer>(true)) r->setEnabled(on);
}

// Nobody sits on a bike on the workshop's stand, and a seated rider hides the
// tank and the seat from the camera: the owner's rider is not drawn there. What
// was drawn before comes back on leaving (a standing rider stays standing).
void mecanica::setRiderVisible(bool on) {
  if (on) {
    for (auto& r : hiddenRider_)
      if (r) r->setEnabled(true);
    hiddenRider_.clear();
    return;
  }
  auto* rider = gameObject().getComponentInChildren<aiaiacontrolador>(true);
  if (!rider) return;
  // Only renderers that are on get recorded. A second hide without a show between finds none left
  // and adds no duplicates.
  for (MeshRenderer* r : rider->gameObject().getComponentsInChildren<MeshRenderer>(true))
    if (r->enabled()) {
      r->setEnabled(false);
      hiddenRider_.emplace_back(r);
    }
}

// The free look rig and the two scripts on the main camera are opposites: true hands the view to
// the scripts for riding, false to the rig for orbiting the bike.
void mecanica::setFollowCamera(bool on) {
  Shared& s = shared(world());
  if (s.CMFreelook) s.CMFreelook->setEnabled(!on);
  if (Camera* cam = Camera::main(world())) {
    if (auto* f = cam->gameObject().getComponent<filmagens>()) f->setEnabled(on);
    if (auto* l = cam->gameObject().getComponent<MotoPerfectMouseLook>()) l->setEnabled(on);
  }
}

void mecanica::onShopChanged(bool, bool current) {
  if (isOwner()) {
    modifica* m = modifica::Instance(world()).get();
    if (m) {
      if (m->oficinaCanvas) m->oficinaCanvas->setActive(current);
      if (m->ControllerCanvas) m->ControllerCanvas->setActive(!current);
    }
    for (auto& c : ControllersCanvas)
      if (c) c->setActive(!current);
    if (auto* crash = gameObject().getComponent<mlkcaido>()) crash->setEnabled(!current);
    // The spot faces into the garage; leaving, the bike turns by leaveTurn
    // (to the door), put down, not thrown: the crash test must not take the
    // turn for a spin.
    if (m && m->oficinaPlace && rb) {
      const float yaw = m->oficinaPlace->transform().eulerAngles().y + (current ? 0 : m->leaveTurn);
      placeBike(*rb, gameObject(), m->oficinaPlace->transform().position(), yaw);
      if (auto* crash = gameObject().getComponent<mlkcaido>(); crash && !current) {
        crash->lastV.reset();
        crash->lastSpeed = 0;
      }
    }
    if (!current) ResetCamera(world());
    else if (auto* sw = gameObject().getComponentInChildren<mudancasfilmadora>(true); sw && !sw->isCamera1Active)
      sw->SwitchCamera();
    setFollowCamera(!current);
    setRiderVisible(!current);
    return;
  }
  if (shared(world()).isOnOficina) return;
  setChildrenVisible(!current);
}

void mecanica::update() {
  Shared& s = shared(world());
  if (isOwner()) {
    modifica* m = modifica::Instance(world()).get();
    if (isOnShop && rb && m && m->oficinaPlace) {
      // Sideways motion and spin about the vertical are removed while the vertical speed stays, so
      // the suspension can still settle: a velocity of (3, -1, 2) becomes (0, -1, 0). The bike is
      // then put back on the spot each update against any drift.
      Vector3 v = rb->velocity();
      rb->setVelocity({0, v.y, 0});
      Vector3 w = rb->angularVelocity();
      rb->setAngularVelocity({w.x, 0, w.z});
      placeBike(*rb, gameObject(), m->oficinaPlace->transform().position(), m->oficinaPlace->transform().eulerAngles().y);
    }
    // The owner's bike publishes the flag that remote copies compare with their own last value in
    // the branch below.
    s.isOnOficina = isOnShop;
    last = s.isOnOficina;
    return;
  }
  const bool local = s.isOnOficina;
  // Acts on the change alone. When the local player enters, this copy is hidden; when the player
  // leaves, it returns only if its own rider is not in the workshop, since isOnShop still hides it
  // then.
  if (local != last) {
    if (local) setChildrenVisible(false);
    else if (!isOnShop) setChildrenVisible(true);
  }
  last = local;
}

// ------------------------------------------------------------------- modifica

Ref<modifica>& modifica::Instance(World& w) { return w.get<WorkshopStatics>().place; }

void modifica::reflect(Fields& f) {
  f("enterOficinaBtn", enterOficinaBtn);
  f("oficinaPlace", oficinaPlace);
  f("ControllerCanvas", ControllerCanvas);
  f("oficinaCanvas", oficinaCanvas);
  f("objsToDeactivate", objsToDeactivate);
  f("leaveTurn", leaveTurn, field::range(-360, 360));
}

void modifica::awake() {
  // The first instance to wake is kept; a later one does not replace it while it lives.
  if (!Instance(world())) Instance(world()) = this;
  if (oficinaCanvas) oficinaCanvas->setActive(false);
}

void modifica::update() {
  mecanica* own = mecanica::Owner(world()).get();
  if (!own) {
    if (enterOficinaBtn) enterOficinaBtn->setActive(false);
    return;
  }
  if (!mt) mt = own->gameObject().getComponent<mlkcaido>();
  bool near = false;
  if (oficinaPlace) {
    const Vector3 d = oficinaPlace->transform().position() - own->transform().position();
    // The distance is measured in three dimensions, so height counts: 2 metres away and 1 metre up
    // gives about 2.24, which is near.
    near = d.magnitude() < 3.0f;
  }
  const bool show = near && !own->isOnShop && !(mt && mt->dislodged);
  // Compared with the present state first, so setActive runs on a change and not on every update.
  if (enterOficinaBtn && enterOficinaBtn->activeSelf() != show) enterOficinaBtn->setActive(show);
}

bool modifica::BringBikeNear(float distance) {
  mecanica* own = mecanica::Owner(world()).get();
  if (!own || !own->rb || !oficinaPlace || own->isOnShop) return false;
  const Transform& spot = oficinaPlace->transform();
  const float yaw = spot.eulerAngles().y;
  const Vector3 at = spot.position() - Quaternion::euler(0, yaw, 0) * Vector3{0, 0, distance};
  Rigidbody& frame = *own->rb;
  // Upright on the spot's heading, a little above the floor so no wheel
  // starts inside it, every body of the bike moved with the frame.
  const Vector3 from = frame.position();
  const Quaternion to = Quaternion::euler(0, yaw, 0);
  const Quaternion turn = to * Quaternion::inverse(frame.rotation());
  // The spot stands where the held frame is; a few centimetres above it
  // leaves the wheels clear of the floor without a bounce to settle.
  const Vector3 target{at.x, spot.position().y + 0.05f, at.z};
  for (Rigidbody* rb : own->gameObject().getComponentsInChildren<Rigidbody>(true)) {
    rb->setPosition(target + turn * (rb->position() - from));
    rb->setRotation(turn * rb->rotation());
    rb->setVelocity({});
    rb->setAngularVelocity({});
  }
  // The lean reference the frame's joint holds it to goes with it, upright:
  // left on the old heading until its next update, the joint would wrench the
  // frame back towards it.
  if (auto* joint = own->getComponent<ConfigurableJoint>())
    if (Rigidbody* lean = joint->connectedBody(); lean && lean->isKinematic()) {
      lean->setPosition(target);
      lean->setRotation(to);
    }
  // Put down, not thrown: the crash test must not take the turn onto the
  // spot's heading, or the stop, for a spin or an impact.
  if (auto* crash = own->getComponent<mlkcaido>()) {
    crash->lastV.reset();
    crash->lastSpeed = 0;
  }
  return true;
}

// Entering is one step, leaving can take two. From the piece list, false goes back to the
// categories and the bike stays in the workshop; from the categories, it leaves.
void modifica::EnterOficina(bool value) {
  mecanica* own = mecanica::Owner(world()).get();
  if (!own) return;
  if (value) {
    own->isOnShop = true;
    for (auto& o : objsToDeactivate)
      if (o) o->setActive(false);
    return;
  }
  garagemnooff* screen = garagemnooff::Instance(world()).get();
  if (screen && screen->onPieces) {
    // Paint dragged on the piece is still local here, so it is committed before the piece list and
    // the colour panel go away.
    if (auto& drop = dropaofici::Instance(world()); drop && drop->piece) drop->piece->ColorsUpdate();
    screen->GetCategorias();
    mecanica::ResetCamera(world());
    return;
  }
  own->isOnShop = false;
  for (auto& o : objsToDeactivate)
    if (o) o->setActive(true);
}

// ---------------------------------------------------------------- garagemnooff

Ref<garagemnooff>& garagemnooff::Instance(World& w) { return w.get<WorkshopStatics>().screen; }

void garagemnooff::reflect(Fields& f) {
  f("categoryButton", categoryButton);
  f("pieceButton", pieceButton);
  f("ContentsPanel", ContentsPanel);
  f("ColorSelector", ColorSelector);
  f("framedBeside", framedBeside);
}

void garagemnooff::start() {
  // May be empty if the bike has not started yet; GetCategorias looks for it again on each call.
  player = mecanica::Owner(world());
  GetCategorias();
  if (!Instance(world())) Instance(world()) = this;
}

void garagemnooff::update() {
  FreeLookRig* rig = mecanica::shared(world()).CMFreelook.get();
  const float width = static_cast<float>(world().get<Screen>().width);
  if (!rig || width <= 0) return;
  // The free part of the screen: right of the panels on the left half, left
  // of those on the right half.
  float lo = 0, hi = width;
  for (auto& panel : framedBeside) {
    auto* widget = panel && panel->activeInHierarchy() ? panel->getComponent<Widget>() : nullptr;
    if (!widget) continue;
    const ScreenRect r = widget->screenRect();
    if (r.x + r.width / 2 < width / 2) lo = std::max(lo, r.x + r.width);
    else hi = std::min(hi, r.x);
  }
  if (hi - lo < width * 0.2f) lo = 0, hi = width;  // panels over nearly everything: frame for the whole
  rig->viewCentre = (lo + hi) / (2 * width);
  rig->viewWidth = (hi - lo) / width;
  // The whole bike in that part, the framed piece at its middle.
  Bounds bike;
  bool any = false;
  if (player)
    for (MeshRenderer* r : player->gameObject().getComponentsInChildren<MeshRenderer>()) {
      if (!r->enabled() || !r->mesh) continue;
      const Bounds b = r->worldBounds();
      if (any) bike.encapsulate(b);
      else bike = b, any = true;
    }
  rig->keepInView = any;
  rig->inView = bike;
}

void garagemnooff::onDisable() {
  auto* statics = world().tryGet<WorkshopStatics>();
  if (FreeLookRig* rig = statics ? statics->mec.CMFreelook.get() : nullptr) rig->viewCentre = 0.5f, rig->viewWidth = 1, rig->keepInView = false;
}

// The button's own label, or its first text widget when it has one (a piece
// button: the name beside the icon).
void garagemnooff::showName(GameObject& button, const std::string& name) {
  if (auto* t = button.getComponentInChildren<Text>(true)) t->text = name;
  else if (auto* bt = button.getComponent<Button>()) bt->text = name;
}

void garagemnooff::clear() {
  for (auto& c : Contents)
    if (c) world().destroy(c.get());
  Contents.clear();
}

void garagemnooff::GetCategorias() {
  clear();
  if (!player) player = mecanica::Owner(world());
  if (player && ContentsPanel) {
    for (auto& cat : player->categories) {
      if (!cat) continue;
      GameObject* b = world().instantiate(categoryButton, {}, {}, ContentsPanel.get());
      if (!b) continue;
      b->setName("Category" + std::to_string(Contents.size()));
      showName(*b, cat->categoryName);
      if (auto* c = b->getComponent<categorias>()) c->ascategorio = cat;
      Contents.emplace_back(b);
    }
  }
  onPieces = false;
  if (ColorSelector) ColorSelector->setActive(false);
}

void garagemnooff::GetPieces(ascategorio* category) {
  clear();
  if (category && ContentsPanel) {
    for (size_t i = 0; i < category->pieces.size(); ++i) {
      ModPiece* piece = category->pieces[i].get();
      if (!piece) continue;
      GameObject* b = world().instantiate(pieceButton, {}, {}, ContentsPanel.get());
      if (!b) continue;
      b->setName("Piece" + std::to_string(i));
      showName(*b, piece->pieceName);
      if (Transform* second = b->transform().child(1))
        if (auto* img = second->gameObject().getComponent<Image>()) {
          img->setSprite(piece->pieceImg);
          second->gameObject().setActive(piece->pieceImg != nullptr);  // no blank square
        }
      if (auto* p = b->getComponent<passapincel>()) {
        p->piece = piece;
        p->index = static_cast<int>(i);
        p->thisCategory = category;
      }
      if (auto* bt = b->getComponent<Button>(); bt && Contents.empty()) plainColor_ = bt->normalColor;
      Contents.emplace_back(b);
    }
  }
  onPieces = true;
  MarkFitted();
}

void garagemnooff::MarkFitted() {
  const Color fitted{0.85f, 0.52f, 0.12f, 0.95f};  // the accent of every "in use" mark
  for (auto& c : Contents) {
    auto* p = c ? c->getComponent<passapincel>() : nullptr;
    if (!p || !p->thisCategory) continue;
    const bool on = p->index == p->thisCategory->active.value();
    if (auto* bt = c->getComponent<Button>()) bt->normalColor = on ? fitted : plainColor_;
    if (Transform* mark = c->transform().find("Fitted")) mark->gameObject().setActive(on);
  }
}

bool garagemnooff::IsMarkedFitted(const GameObject& button) {
  const Transform* mark = button.transform().find("Fitted");
  return mark && mark->gameObject().activeSelf();
}

// ------------------------------------------------------------------ categorias

void categorias::reflect(Fields& f) { f("ascategorio", ascategorio); }

void categorias::GetPieces() {
  if (!ascategorio) return;
  mecanica::Shared& s = mecanica::shared(world());
  // The pivot is set in world space to the category's marker, and height and radius frame that
  // part of the bike. All three stay until ResetCamera.
  if (s.pivoCamera && ascategorio->pivoPosition)
    s.pivoCamera->transform().setPosition(ascategorio->pivoPosition->transform().position());
  if (s.CMFreelook) {
    s.CMFreelook->middleRig.height = ascategorio->height;
    s.CMFreelook->middleRig.radius = ascategorio->radius;
  }
  if (garagemnooff* screen = world().findObjectOfType<garagemnooff>()) screen->GetPieces(ascategorio.get());
}

// ------------------------------------------------------------------ passapincel

Ref<ModPiece>& passapincel::lastPiece(World& w) { return w.get<WorkshopStatics>().lastPiece; }

void passapincel::reflect(Fields& f) {
  f("piece", piece);
  f("thisCategory", thisCategory);
  f("index", index);
}

void passapincel::SetPiece() {
  // The piece painted before this press commits its colours first, even when this button turns out
  // to have no piece; the colour tools are about to move to another one.
  if (auto& last = lastPiece(world())) last->ColorsUpdate();
  if (!piece || !thisCategory) return;
  thisCategory->active = index;
  const std::vector<std::string> slots = piece->slotNames();
  auto& drop = dropaofici::Instance(world());
  // Comes before GetValue below, so the slot read there belongs to this piece and not to the
  // previous one.
  if (drop) drop->SetOptions(slots, piece.get());
  garagemnooff* screen = garagemnooff::Instance(world()).get();
  if (!slots.empty() && screen && screen->ColorSelector) {
    if (auto* picker = screen->ColorSelector->getComponentInChildren<ColorPicker>(true)) {
      // Without a dropdown the first slot name decides. If that is not "Primary", the picker is
      // loaded from the secondary slot.
      const bool primary = drop ? drop->GetValue() == "Primary" : slots.front() == "Primary";
      // Set without notifying, so that loading the picker is not taken for the player painting the
      // piece.
      picker->setColorWithoutNotify(piece->slotColor(!primary));
      picker->setStartingColor(picker->color());
    }
  }
  if (screen && screen->ColorSelector) screen->ColorSelector->setActive(!slots.empty());
  // Remembered last, for the commit at the top of the next press.
  lastPiece(world()) = piece;
}

// ------------------------------------------------------------------ coisasativa

void coisasativa::reflect(Fields& f) {
  f("objectToActivate", objectToActivate);
  f("button", button);
}

void coisasativa::start() {
  if (!button) button = gameObject().getComponent<Button>();
  if (!button) return;
  sub_ = button->onClick.addListener([this] {
    // The flag decides, not the object's own state. It starts false, so the first click activates
    // the object and the second hides it.
    isObjectActive = !isObjectActive;
    if (objectToActivate) objectToActivate->setActive(isObjectActive);
  });
}

void coisasativa::onDestroy() {
  if (button) button->onClick.removeListener(sub_);
}

}  // namespace moto::game
