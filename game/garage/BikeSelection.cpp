/*
 * Lets the player look through the bikes, unlock them and pick the one to ride, with the results
 * kept in Preferences so that separate screens agree. "IdBike" is the bike to ride and "Selected"
 * the last one shown in the carousel. Locks are recorded twice with opposite senses:
 * "bikeUnlocked" plus an index is 1 for a free bike, while "IdUnlock" plus an index is 0 for one.
 * The carousel and the second selector update both when they unlock, the carousel only where the
 * second list is stored. The display at the end just reads "IdBike".
 */
#include "game/garage/BikeSelection.h"

#include "engine/input/Input.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"

namespace moto::game {

namespace {
void show(const Ref<GameObject>& g, bool on) {
  if (g) g->setActive(on);
}
std::string key(const char* base, size_t i) { return base + std::to_string(i); }
}  // namespace

// An empty list also gives 0, without a warning, so callers still have to check for it before
// indexing. The stored value is not corrected: 7 with 5 bikes gives 0 here and stays 7 in the
// preferences.
int storedIndexOrFirst(World& world, const char* key, int stored, size_t size) {
  if (stored >= 0 && static_cast<size_t>(stored) < size) return stored;
  if (size == 0) return 0;
  world.log().warning(std::string("Stored \"") + key + "\" = " + std::to_string(stored) + " is outside the " +
                    std::to_string(size) + " bikes: using bike 0");
  return 0;
}

// ---------------------------------------------------------------- carousel

void escolarveiculos::reflect(Fields& f) {
  f("bikes", bikes);
  f("SelectedIndexBike", SelectedIndexBike);
  f("SubscribePanels", SubscribePanels);
  f("SelectBtn", SelectBtn);
  f("chosenMark", chosenMark);
  f("rideBtn", rideBtn);
}

void escolarveiculos::start() {
  Preferences& prefs = world().get<Preferences>();
  for (size_t i = 0; i < bikes.size(); ++i) bikes[i].isUnlocked = prefs.getInt(key("bikeUnlocked", i), 0) == 1;
  SelectedIndexBike = storedIndexOrFirst(world(), "Selected", prefs.getInt("Selected", 0), bikes.size());
  // The menu reopens on the bike RIDE starts, not on the last one looked at.
  if (prefs.hasKey("IdBike")) {
    const int chosen = prefs.getInt("IdBike", 0);
    if (chosen >= 0 && static_cast<size_t>(chosen) < bikes.size()) SelectedIndexBike = chosen;
  }
  // Only the stored bike shows, whichever the scene left visible.
  for (auto& b : bikes) show(b.bikeObj, false);
  MoveIndex(0);
  world().get<AppServices>().setTargetFrameRate(60);
}

// A step past either end is dropped, not wrapped: with 5 bikes, +1 at index 4 stays at 4. An
// amount of 0 redraws the current bike, as start() and UnlockMoto() need. The old bike is hidden
// before the new one is shown, since both may be the same object.
void escolarveiculos::MoveIndex(int amount) {
  if (bikes.empty()) return;
  const int previous = SelectedIndexBike;
  const long candidate = static_cast<long>(SelectedIndexBike) + amount;
  if (candidate >= 0 && candidate < static_cast<long>(bikes.size())) SelectedIndexBike = static_cast<int>(candidate);
  world().log().debug(std::to_string(previous));
  if (previous >= 0 && static_cast<size_t>(previous) < bikes.size()) show(bikes[static_cast<size_t>(previous)].bikeObj, false);
  Bike& now = bikes[static_cast<size_t>(SelectedIndexBike)];
  // The quick pick may have unlocked it since this screen started.
  if (world().get<Preferences>().getInt(key("bikeUnlocked", static_cast<size_t>(SelectedIndexBike)), 0) == 1)
    now.isUnlocked = true;
  show(now.bikeObj, true);
  for (auto& p : SubscribePanels) show(p, false);
  const bool locked = now.locked();
  world().log().debug(locked ? "true" : "false");
  // The panel is needed only for a locked bike, so a bad panel number is reported just then.
  if (now.PanelSelected >= 0 && static_cast<size_t>(now.PanelSelected) < SubscribePanels.size())
    show(SubscribePanels[static_cast<size_t>(now.PanelSelected)], locked);
  else if (locked)
    world().log().error("escolarveiculos: bike " + std::to_string(SelectedIndexBike) + " names subscribe panel " +
                        std::to_string(now.PanelSelected) + ", which does not exist");
  if (SelectBtn)
    if (auto* b = SelectBtn->getComponent<Button>()) b->interactable = !locked;
  world().get<Preferences>().setInt("Selected", SelectedIndexBike);
  showChoice();
}

// MotoSelect() calls this alone, since a new choice changes the mark but not the bike on show.
// With no "IdBike" stored, the default 0 marks the first bike, provided it is unlocked.
void escolarveiculos::showChoice() {
  if (bikes.empty()) return;
  const bool locked = bikes[static_cast<size_t>(SelectedIndexBike)].locked();
  show(chosenMark, world().get<Preferences>().getInt("IdBike", 0) == SelectedIndexBike && !locked);
  if (rideBtn)
    if (auto* b = rideBtn->getComponent<Button>()) b->interactable = !locked;
}

void escolarveiculos::UnlockMoto(const std::string& link) {
  if (bikes.empty()) return;
  world().log().debug("Unlocked!");
  bikes[static_cast<size_t>(SelectedIndexBike)].isUnlocked = true;
  Preferences& prefs = world().get<Preferences>();
  prefs.setInt(key("bikeUnlocked", static_cast<size_t>(SelectedIndexBike)), 1);
  // The quick pick's lock list, where it is stored, frees the bike too.
  if (SelectedIndexBike < prefs.getInt("IdUnlock.Length", 0))
    prefs.setInt(key("IdUnlock", static_cast<size_t>(SelectedIndexBike)), 0);
  // Has to follow the writes above, so that the panel and buttons are redrawn from the new lock
  // state.
  MoveIndex(0);
  world().get<AppServices>().openURL(link);
}

void escolarveiculos::MotoSelect() {
  if (!bikes.empty() && bikes[static_cast<size_t>(SelectedIndexBike)].locked()) return;
  world().get<Preferences>().setInt("IdBike", SelectedIndexBike);
  showChoice();
}

// RIDE rides the bike on the stand: a locked one cannot be ridden (the button
// is off under it), an unlocked one becomes the choice.
void escolarveiculos::PlayGame() {
  if (!bikes.empty()) {
    if (bikes[static_cast<size_t>(SelectedIndexBike)].locked()) return;
    world().get<Preferences>().setInt("IdBike", SelectedIndexBike);
  }
  world().get<Preferences>().setInt("Mode", 2);
  world().loadScene("JogoCena");
}

void Link::UnlockMoto() {
  // A named setting is looked up as a preference key, with LinkToOpen as the fallback when nothing
  // is stored under it.
  const std::string link = setting.empty() ? LinkToOpen : world().get<Preferences>().getString(setting, LinkToOpen);
  if (auto* carousel = world().findObjectOfType<escolarveiculos>()) carousel->UnlockMoto(link);
  else world().log().error("Link: there is no bike carousel to unlock a bike in");
}

// ---------------------------------------------------------------- second selector

void SelttMoto::reflect(Fields& f) {
  f("IdUnlocked", IdUnlocked);
  f("bike", bike);
  f("models", models);
  f("selectedBikeIndex", selectedBikeIndex);
  f("buttonReward", buttonReward);
  f("useButton", useButton);
}

void SelttMoto::start() {
  Preferences& prefs = world().get<Preferences>();
  SelectCharacter(selectedBikeIndex);
  selectedBikeIndex = storedIndexOrFirst(world(), "IdBike", prefs.getInt("IdBike", 0), bike.size());
  const int stored = prefs.getInt("IdUnlock.Length", 0);
  if (stored > static_cast<int>(IdUnlocked.size()))
    world().log().warning("Stored \"IdUnlock.Length\" = " + std::to_string(stored) + " is longer than the " +
                        std::to_string(IdUnlocked.size()) + " bikes: the extra entries are ignored");
  // With no stored list the scene's own locks stand. A shorter one replaces just its part: 3
  // stored for 5 bikes leaves entries 3 and 4 as the scene set them.
  if (stored >= 1)
    for (size_t i = 0; i < IdUnlocked.size() && static_cast<int>(i) < prefs.getInt("IdUnlock.Length", 0); ++i)
      IdUnlocked[i] = prefs.getInt(key("IdUnlock", i), 0);
}

// An index beyond the lock list counts as unlocked. The preference is read on each call because
// IdUnlocked is loaded once, in start(), and would miss a bike the carousel frees later.
bool SelttMoto::locked(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= IdUnlocked.size()) return false;
  // Unlocked in the carousel is unlocked here too.
  return IdUnlocked[static_cast<size_t>(index)] != 0 &&
         world().get<Preferences>().getInt(key("bikeUnlocked", static_cast<size_t>(index)), 0) != 1;
}

void SelttMoto::update() {
  // Repeated each frame, so the index that start() loads after its own SelectCharacter() call gets
  // shown too.
  SelectCharacter(selectedBikeIndex);
  Input& in = world().get<Input>();
  if (in.getKeyDown(Key::Right)) direita();
  else if (in.getKeyDown(Key::Left)) esquerda();
  RefreshButton();
}

void SelttMoto::esquerda() {
  if (selectedBikeIndex > 0) SelectCharacter(--selectedBikeIndex);
}

void SelttMoto::direita() {
  if (selectedBikeIndex + 1 < static_cast<int>(bike.size())) SelectCharacter(++selectedBikeIndex);
}

void SelttMoto::SelectCharacter(int index) {
  for (auto* list : {&bike, &models}) {
    // The chosen object is skipped here so that update(), which calls this each frame, does not
    // keep switching it off and on. Both lists share the index, and one too short for it shows
    // nothing.
    for (size_t i = 0; i < list->size(); ++i)
      if (static_cast<int>(i) != index) show((*list)[i], false);
    if (index >= 0 && static_cast<size_t>(index) < list->size()) show((*list)[static_cast<size_t>(index)], true);
  }
}

void SelttMoto::RefreshButton() {
  const bool isLocked = locked(selectedBikeIndex);
  show(buttonReward, isLocked);
  if (useButton)
    if (auto* b = useButton->getComponent<Button>()) b->interactable = !isLocked;
}

void SelttMoto::liberaidd() {
  if (selectedBikeIndex >= 0 && static_cast<size_t>(selectedBikeIndex) < IdUnlocked.size() &&
      IdUnlocked[static_cast<size_t>(selectedBikeIndex)] != 0) {
    IdUnlocked[static_cast<size_t>(selectedBikeIndex)] = 0;
    show(buttonReward, false);
  }
  // The whole list is saved, even if this bike was already free. From locks 0, 1, 1 with bike 1
  // selected it stores length 3, entries 0, 0, 1 and "bikeUnlocked1" = 1. A bike the carousel
  // freed meanwhile may be written as locked here, but locked() still finds it free through
  // "bikeUnlocked".
  Preferences& prefs = world().get<Preferences>();
  prefs.setInt("IdUnlock.Length", static_cast<int>(IdUnlocked.size()));
  for (size_t i = 0; i < IdUnlocked.size(); ++i) prefs.setInt(key("IdUnlock", i), IdUnlocked[i]);
  // The carousel sees the bike unlocked as well.
  if (selectedBikeIndex >= 0 && static_cast<size_t>(selectedBikeIndex) < IdUnlocked.size() &&
      IdUnlocked[static_cast<size_t>(selectedBikeIndex)] == 0)
    prefs.setInt(key("bikeUnlocked", static_cast<size_t>(selectedBikeIndex)), 1);
}

// Choosing a locked bike would bypass every unlock: refused.
void SelttMoto::salvautimoid() {
  if (locked(selectedBikeIndex)) return;
  world().get<Preferences>().setInt("IdBike", selectedBikeIndex);
}

void SelttMoto::RideThisOne() {
  // Checked here as well because salvautimoid() refuses silently, and the scene would then load
  // with the earlier choice.
  if (locked(selectedBikeIndex)) return;
  salvautimoid();
  world().get<Preferences>().setInt("Mode", 2);
  world().loadScene("JogoCena");
}

// ---------------------------------------------------------------- display

void salvamotos::start() {
  selectedBikeIndex =
      storedIndexOrFirst(world(), "IdBike", world().get<Preferences>().getInt("IdBike", 0), bike.size());
  SelectCharacter(selectedBikeIndex);
}

void salvamotos::MENU() { world().loadScene("Menu"); }

// Hides the whole list first, so an index out of range, as with an empty list, leaves nothing on
// show.
void salvamotos::SelectCharacter(int index) {
  for (auto& b : bike) show(b, false);
  if (index >= 0 && static_cast<size_t>(index) < bike.size()) show(bike[static_cast<size_t>(index)], true);
}

}  // namespace moto::game
