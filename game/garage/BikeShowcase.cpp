/*
 * Builds a still copy of a bike for display and puts the chosen bike on the ride's start. The
 * showcase instantiates the whole template under a temporary holder, switches on the stored
 * workshop pieces, copies renderers and stored paint to its own model, reads the figures and then
 * destroys the temporary bike. The text and the turning depend on that model, so a showcase whose
 * template is empty or fails to instantiate does neither. The ride spawn instead keeps a complete
 * instance of the template picked by the stored index.
 */
#include "game/garage/BikeShowcase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/World.h"
#include "game/garage/BikeSelection.h"
#include "game/garage/ModPiece.h"
#include "game/garage/Workshop.h"
#include "game/garage/WorkshopProfile.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/ui/Language.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void BikeShowcase::reflect(Fields& f) {
  f("bikeTemplate", bikeTemplate);
  f("displayName", displayName);
  f("blurb", blurb);
  f("spinSpeed", spinSpeed);
  f("infoText", infoText);
  f("skip", skip);
}

namespace {
// Copies the renderers under `from` onto a new tree under `to`, keeping local poses.
void copyLook(World& w, GameObject& from, GameObject& to, const std::vector<std::string>& skip) {
  for (Transform* t : from.transform().children()) {
    GameObject& child = t->gameObject();
    // A skipped child takes its whole subtree with it, because the recursion below is never
    // reached. This is also how workshop pieces switched off in awake() stay out of the model.
    if (!child.activeSelf() || std::find(skip.begin(), skip.end(), child.name()) != skip.end()) continue;
    GameObject* copy = w.createObject(child.name(), &to);
    copy->setLayer(to.layer());
    copy->transform().setLocalPosition(t->localPosition());
    copy->transform().setLocalRotation(t->localRotation());
    copy->transform().setLocalScale(t->localScale());
    // Every renderer, in order: a piece's second colour slot is its second one.
    std::vector<MeshRenderer*> copies;
    for (MeshRenderer* r : child.getComponents<MeshRenderer>()) {
      auto* mr = copy->addComponent<MeshRenderer>();
      mr->mesh = r->mesh;
      mr->castShadows = r->castShadows;
      mr->receiveShadows = r->receiveShadows;
      mr->setSharedMaterial(r->sharedMaterial());
      copies.push_back(mr);
    }
    // The paint the player left on the piece.
    if (auto* piece = child.getComponent<ModPiece>())
      for (bool secondary : {false, true}) {
        const MaterialWithName& slot = secondary ? piece->SecondaryColor : piece->PrimaryColor;
        // The slot index counts renderers on this one object, so with a single renderer index 0 is
        // painted and index 1 is passed over.
        if (!slot.enabled || slot.index < 0 || slot.index >= static_cast<int>(copies.size())) continue;
        if (auto c = storedPaint(w, workshopPaintKey(child, secondary))) copies[static_cast<size_t>(slot.index)]->material().color = *c;
      }
    copyLook(w, child, *copy, skip);
  }
}
}  // namespace

void BikeShowcase::awake() {
  if (bikeTemplate.empty()) return;
  World& w = world();
  // Made under an inactive holder, the bike's components never wake: no body
  // joins the physics and no controller claims to be the player's bike.
  GameObject* holder = w.createObject("ShowcaseHolder");
  holder->setActive(false);
  GameObject* bike = w.instantiate(bikeTemplate, {}, {}, holder);
  if (!bike) {
    w.destroyImmediate(holder);
    return;
  }
  model_ = w.createObject("Model", &gameObject());
  model_->setLayer(gameObject().layer());
  // copyLook() starts at the children, so a renderer on the bike's root has to be carried over
  // here.
  if (auto* r = bike->getComponent<MeshRenderer>()) {
    auto* mr = model_->addComponent<MeshRenderer>();
    mr->mesh = r->mesh;
    mr->setSharedMaterial(r->sharedMaterial());
  }
  // One piece of each workshop category: the one the player chose last.
  for (ascategorio* cat : bike->getComponentsInChildren<ascategorio>(true)) {
    const int n = static_cast<int>(cat->pieces.size());
    // With nothing stored, piece 0 is shown. This loop must run before copyLook(), which tells the
    // fitted piece from the others only by its active flag.
    const int chosen = storedChoice(w, workshopChoiceKey(cat->gameObject(), cat->categoryName), n).value_or(0);
    for (int i = 0; i < n; ++i)
      if (cat->pieces[static_cast<size_t>(i)]) cat->pieces[static_cast<size_t>(i)]->gameObject().setActive(i == chosen);
  }
  copyLook(w, *bike, *model_, skip);
  if (auto* ride = bike->getComponent<fisicaandamoto>()) {
    figures_.ok = true;
    // The factor 3.6 turns metres per second into km/h: 50 becomes 180.
    figures_.topSpeedKmh = ride->engineSettings.topSpeed * 3.6f;
    figures_.gears = ride->engineSettings.numOfGears;
  }
  // The weight is the sum over every body of the bike, inactive ones included, not the frame's
  // alone.
  for (Rigidbody* rb : bike->getComponentsInChildren<Rigidbody>(true)) figures_.massKg += rb->mass();
  // The model hangs under this object and the figures are plain numbers, so both outlive the
  // holder.
  w.destroyImmediate(holder);
  if (displayName.empty()) displayName = bikeTemplate.name;
  if (infoText) setDisplayedText(infoText.get(), describeFigures());
}

std::string BikeShowcase::describeFigures() const {
  World& w = world();
  std::string out = tr(w, displayName);
  if (figures_.ok)
    out += "\n" + fill(tr(w, "Top speed {0} km/h   Weight {1} kg   {2} gears"),
                       {std::to_string(std::lround(figures_.topSpeedKmh)), std::to_string(std::lround(figures_.massKg)),
                        std::to_string(figures_.gears)});
  if (!blurb.empty()) out += "\n" + tr(w, blurb);
  return out;
}

// The shown bike's figures take the shared text.
void BikeShowcase::onEnable() {
  if (model_ && infoText) setDisplayedText(infoText.get(), describeFigures());
}

void BikeShowcase::update() {
  if (!model_) return;
  Transform& t = model_->transform();
  // Multiplying on the left turns the model about its parent's vertical axis, even if it is
  // tilted. At 25 degrees per second a 0.02 s frame adds half a degree.
  t.setLocalRotation(Quaternion::euler(0, spinSpeed * world().time().deltaTime(), 0) * t.localRotation());
}

void OfflineBikeSpawn::awake() {
  if (bikes.empty()) {
    world().log().error("OfflineBikeSpawn: no bikes to spawn");
    return;
  }
  // The early return above guarantees at least one entry, so the fallback index 0 is valid here.
  // With an empty list index_ stays -1.
  index_ = storedIndexOrFirst(world(), "IdBike", world().get<Preferences>().getInt("IdBike", 0), bikes.size());
  spawned_ = world().instantiate(bikes[static_cast<size_t>(index_)], transform().position(), transform().rotation());
  if (spawned_) world().log().debug("Riding " + bikes[static_cast<size_t>(index_)].name);
}

}  // namespace moto::game
