/*
 * Holds the paint of a workshop piece and ties it to the colour picker. Each slot points at a
 * renderer on the piece's own object, while primary and secondary carry the agreed colours, whose
 * change callbacks repaint the materials. A picked colour runs from ChangeColorFalse through the
 * piece held by dropaofici to the material alone; ColorsUpdate then commits it to the values and,
 * for the owner, to storage. The dropdown and picker components find each other through
 * PaintStatics in the world.
 */
#include "game/garage/ModPiece.h"

#include <cmath>

#include "engine/core/ByteReader.h"
#include "engine/core/ColorText.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/World.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Sprite.h"
#include "game/garage/WorkshopProfile.h"

namespace moto::game {

namespace {
struct PaintStatics {
  Ref<dropaofici> drop;
  Ref<pintanaoficina> picker;
};
}  // namespace

// Null until fill has given the slot a renderer, which callers use as the test for an unfilled
// slot.
Material* MaterialWithName::mat() const { return material ? &material->material() : nullptr; }

void MaterialWithName::reflect(Fields& f) {
  f("index", index);
  f("enabled", enabled);
  f("name", name, field::transient);
}

// Writing and reading must keep the same order, r, g, b, because only bare values go into the
// stream.
void netWrite(ByteWriter& w, const ColorIndex& c) { w.f32(c.r), w.f32(c.g), w.f32(c.b); }
void netRead(ByteReader& r, ColorIndex& c) {
  net::netRead(r, c.r);
  net::netRead(r, c.g);
  net::netRead(r, c.b);
}

bool isPaintColor(const Color& c) {
  // The negated range test also refuses NaN, for which both comparisons are false.
  for (float v : {c.r, c.g, c.b, c.a})
    if (!(v >= 0.0f && v <= 1.0f)) return false;
  return true;
}

ModPiece::ModPiece() {
  // The check is attached at construction, ahead of start, where the first colours are assigned.
  primary.accept = isPaintColor;
  secondary.accept = isPaintColor;
}

void ModPiece::reflect(Fields& f) {
  f("pieceName", pieceName);
  f("pieceImg", pieceImg);
  f("PrimaryColor", PrimaryColor);
  f("SecondaryColor", SecondaryColor);
}

// Ties a slot to the renderer its index names: index 1 is the second MeshRenderer on this object.
// On failure the slot is disabled, so ColorsUpdate and slotNames pass it over.
bool ModPiece::fill(MaterialWithName& slot, const char* name) {
  auto renderers = gameObject().getComponents<MeshRenderer>();
  if (slot.index < 0 || slot.index >= static_cast<int>(renderers.size())) {
    // Content error: leave the slot unfilled rather than paint something else.
    world().log().error(describe() + ": the " + name + " slot's index " + std::to_string(slot.index) +
                        " is outside its " + std::to_string(renderers.size()) + " renderers");
    slot.enabled = false;
    return false;
  }
  slot.material = renderers[slot.index];
  slot.name = name;
  return true;
}

void ModPiece::start() {
  // Subscribing comes first, so the colours assigned further down already have their callbacks.
  subPrimary_ = primary.onValueChanged.subscribe([this](const Color&, const Color& c) {
    if (Material* m = PrimaryColor.mat()) m->color = c;
  });
  subSecondary_ = secondary.onValueChanged.subscribe([this](const Color&, const Color& c) {
    if (Material* m = SecondaryColor.mat()) m->color = c;
  });
  thisMr = gameObject().getComponent<MeshRenderer>();
  // The owner's bike takes the paint its player left on it last time.
  auto restore = [this](MaterialWithName& slot, bool secondarySlot) {
    // mat() is used unchecked because restore runs only after fill has succeeded.
    if (auto c = storedPaint(world(), workshopPaintKey(gameObject(), secondarySlot))) slot.mat()->color = *c;
  };
  // fill stands before isOwner so that other peers get their slots filled too; they need the
  // materials for the owner's colours below.
  if (PrimaryColor.enabled && fill(PrimaryColor, "Primary") && isOwner()) {
    restore(PrimaryColor, false);
    // The value is taken from the material even if nothing was stored, so it starts as the colour
    // on show.
    primary = PrimaryColor.mat()->color;
  }
  if (SecondaryColor.enabled && fill(SecondaryColor, "Secondary") && isOwner()) {
    restore(SecondaryColor, true);
    secondary = SecondaryColor.mat()->color;
  }
  if (!isOwner()) {
    // A late joiner (or a peer spawning the bike after the paint job) shows
    // the owner's colours from here on.
    if (Material* m = PrimaryColor.mat()) m->color = primary.value();
    if (Material* m = SecondaryColor.mat()) m->color = secondary.value();
  }
}

void ModPiece::onDestroy() {
  // The callbacks capture this, so they must not outlive the piece.
  primary.onValueChanged.unsubscribe(subPrimary_);
  secondary.onValueChanged.unsubscribe(subSecondary_);
}

// Commits what the materials show at this moment. The owner's colours are also stored, but one
// with a component outside 0 to 1, such as a red of 1.2, is not.
void ModPiece::ColorsUpdate() {
  const bool keep = isOwner();
  if (PrimaryColor.enabled)
    if (Material* m = PrimaryColor.mat()) {
      primary = m->color;
      if (keep && isPaintColor(m->color)) storePaint(world(), workshopPaintKey(gameObject(), false), m->color);
    }
  if (SecondaryColor.enabled)
    if (Material* m = SecondaryColor.mat()) {
      secondary = m->color;
      if (keep && isPaintColor(m->color)) storePaint(world(), workshopPaintKey(gameObject(), true), m->color);
    }
}

// Changes the material only, as a preview; the value and the stored paint wait for ColorsUpdate.
void ModPiece::SetColorPrimary(Color c) {
  Material* m = PrimaryColor.mat();
  if (!m) return;
  world().log().debug("alterando a cor -> " + m->name);
  m->color = c;
}

void ModPiece::SetColorSecondary(Color c) {
  if (Material* m = SecondaryColor.mat()) m->color = c;
}

std::vector<std::string> ModPiece::slotNames() const {
  std::vector<std::string> out;
  if (PrimaryColor.enabled && PrimaryColor.mat()) out.push_back(PrimaryColor.name);
  if (SecondaryColor.enabled && SecondaryColor.mat()) out.push_back(SecondaryColor.name);
  return out;
}

Color ModPiece::slotColor(bool secondarySlot) const {
  const Material* m = secondarySlot ? SecondaryColor.mat() : PrimaryColor.mat();
  // White stands in for a slot that has no material.
  return m ? m->color : Color::white();
}

// ---------------------------------------------------------------- dropaofici

Ref<dropaofici>& dropaofici::Instance(World& w) { return w.get<PaintStatics>().drop; }

void dropaofici::reflect(Fields& f) { f("dropdown", dropdown); }

void dropaofici::awake() {
  if (!dropdown) dropdown = gameObject().getComponent<Dropdown>();
  // The first one to wake keeps the place; a later one does not replace it.
  if (!Instance(world())) Instance(world()) = this;
}

void dropaofici::SetOptions(const std::vector<std::string>& options, ModPiece* p) {
  // Leaving before piece is changed keeps the piece and the listed names a pair.
  if (!dropdown) return;
  dropdown->clearOptions();
  piece = p;
  dropdown->addOptions(options);
}

std::string dropaofici::GetValue() const { return dropdown ? dropdown->captionText() : std::string(); }

void dropaofici::SelectMaterial(int index) {
  if (auto& pin = pintanaoficina::Instance(world())) pin->UpdateController(index, piece.get());
}

// ------------------------------------------------------------ pintanaoficina

Ref<pintanaoficina>& pintanaoficina::Instance(World& w) { return w.get<PaintStatics>().picker; }

void pintanaoficina::reflect(Fields&) {}

void pintanaoficina::awake() {
  if (!Instance(world())) Instance(world()) = this;
}

namespace {
const char* const kRecentKey = "workshop.recentColours";
}  // namespace

void pintanaoficina::start() {
  auto* picker = gameObject().getComponent<ColorPicker>();
  if (!picker) return;
  std::vector<Color> kept;
  const std::string text = world().get<Preferences>().getString(kRecentKey);
  for (size_t at = 0; at < text.size();) {
    size_t comma = text.find(',', at);
    // The last entry has no comma after it; taking the text's end instead puts at past the end and
    // stops the loop.
    if (comma == std::string::npos) comma = text.size();
    // What is no paint colour is left out, whoever wrote it.
    if (auto c = parseHexColor(std::string_view(text).substr(at, comma - at)); c && isPaintColor(*c)) kept.push_back(*c);
    at = comma + 1;
  }
  picker->setRecentColors(kept);
  loaded_ = true;
}

void pintanaoficina::onDisable() {
  auto* picker = gameObject().getComponent<ColorPicker>();
  // Before start has loaded the list, saving would replace the stored colours with whatever the
  // picker holds.
  if (!picker || !loaded_) return;
  std::string text;
  for (const Color& c : picker->recentColors()) text += (text.empty() ? "" : ",") + formatHexColor(c);
  Preferences& prefs = world().get<Preferences>();
  if (prefs.getString(kRecentKey) != text) prefs.setString(kRecentKey, text);
}

void pintanaoficina::UpdateController(int index, ModPiece* piece) {
  if (!piece) return;
  ColorPicker* picker = world().findObjectOfType<ColorPicker>(true);
  if (!picker) return;
  // Index 1 means the secondary slot, and other values the primary. Nothing is notified, since
  // showing a slot's colour is not a new pick.
  picker->setColorWithoutNotify(piece->slotColor(index == 1));
  picker->setStartingColor(picker->color());
}

void pintanaoficina::ChangeColorFalse(Color c) {
  auto& drop = dropaofici::Instance(world());
  if (!drop) return;
  if (ModPiece* p = drop->piece.get()) {
    // The slot is told by the dropdown's caption, so this text must match the name start passes to
    // fill; other captions go to the secondary slot.
    if (drop->GetValue() == "Primary") p->SetColorPrimary(c);
    else p->SetColorSecondary(c);
  }
  if (auto* picker = gameObject().getComponent<ColorPicker>()) picker->setStartingColor(c);
}

}  // namespace moto::game
