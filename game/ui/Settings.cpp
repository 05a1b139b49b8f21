#include "game/ui/Settings.h"

#include <algorithm>

#include "engine/audio/AudioMixer.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/QualitySettings.h"
#include "engine/scene/World.h"
#include "engine/ui/Slider.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/Translations.h"
#include "game/garage/Workshop.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/motorcycle/giradirecao.h"
#include "game/ui/Language.h"

namespace moto::game {

namespace {
void collectTagged(GameObject& g, const char* tag, std::vector<Ref<GameObject>>& out) {
  if (g.compareTag(tag)) out.push_back(&g);
  for (Transform* t : g.transform().children()) collectTagged(t->gameObject(), tag, out);
}
void collectTagged(World& w, const char* tag, std::vector<Ref<GameObject>>& out) {
  for (GameObject* root : w.roots()) collectTagged(*root, tag, out);
}
}  // namespace

void voltargaragem::reflect(Fields& f) {
  f("mixer", mixer);
  f("light", light);
  f("spawnPoints", spawnPoints);
  f("volumeSlider", volumeSlider);
  f("shadowsToggle", shadowsToggle);
  f("joystickToggle", joystickToggle);
  f("qualityButtons", qualityButtons);
  f("schemeButtons", schemeButtons);
  f("languageButton", languageButton);
  f("spawnRow", spawnRow);
  f("workshopRow", workshopRow);
  f("startHidden", startHidden);
}

void voltargaragem::update() {
  markCurrent();
  if (hidOnce_) return;
  hidOnce_ = true;
  if (startHidden) gameObject().setActive(false);
}

// The current quality, control scheme and language, as the panel shows them.
void voltargaragem::markCurrent() {
  const Color marked{0.85f, 0.52f, 0.12f, 0.95f};
  const int level = world().get<QualitySettings>().level();
  for (size_t i = 0; i < qualityButtons.size(); ++i)
    if (qualityButtons[i]) qualityButtons[i]->normalColor = static_cast<int>(i) == level ? marked : plainColor_;
  // The scheme follows the controller mode the bike uses ("jm": 1 the stick).
  const bool stick = world().get<Preferences>().getInt("jm", 1) == 1;
  for (size_t i = 0; i < schemeButtons.size(); ++i)
    if (schemeButtons[i]) schemeButtons[i]->normalColor = (i == 0) == stick ? marked : plainColor_;
  if (joystickToggle && joystickToggle->isOn() != stick) joystickToggle->setIsOnWithoutNotify(stick);
  if (languageButton) {
    const auto& t = world().get<Translations>();
    const std::string name = Translations::nativeName(t.language());
    languageButton->text = world().get<Preferences>().getString(kLanguageKey, "").empty()
                               ? fill(tr(world(), "SYSTEM · {0}"), {name})
                               : name;
  }
}

void voltargaragem::NextLanguage() {
  const std::vector<std::string> codes = world().get<Translations>().available();
  const std::string kept = world().get<Preferences>().getString(kLanguageKey, "");
  // "" (the system's), then every catalogue, then the system's again.
  std::string next = codes.empty() ? "" : codes.front();
  if (!kept.empty()) {
    auto it = std::find(codes.begin(), codes.end(), kept);
    next = it == codes.end() || it + 1 == codes.end() ? "" : *(it + 1);
  }
  chooseLanguage(world(), next);
  markCurrent();
}

// Rows a scene has no use for are hidden; those below move up and the panel
// shrinks, so no gap is left where a row was.
void voltargaragem::stackRows() {
  auto* panel = getComponent<RectTransform>();
  if (!panel) return;
  constexpr float kRowStep = 62;
  float hidden = 0;
  for (GameObject* row : {spawnRow.get(), workshopRow.get()}) {
    if (!row) continue;
    auto* rt = row->getComponent<RectTransform>();
    if (!rt) continue;
    rt->anchoredPosition.y += hidden;
    if (!row->activeSelf()) hidden += kRowStep;
  }
  panel->sizeDelta.y -= hidden;
}

void voltargaragem::start() {
  // A panel made from a template cannot name the scene's sun: it takes the first light.
  if (!light) light = world().findObjectOfType<Light>();
  // The players' spawn points (tagged "Spawner", as the player spawners find
  // them); a scene without them may tag its own "SpawnPoint". Inactive ones
  // count too: a map may switch off what is far from the camera, and the
  // buttons must mean the same points wherever the bike is.
  for (const char* tag : {"Spawner", "SpawnPoint"})
    if (spawnPoints.empty()) collectTagged(world(), tag, spawnPoints);
  if (spawnRow) spawnRow->setActive(!spawnPoints.empty());
  if (workshopRow) {
    modifica* spot = modifica::Instance(world()).get();
    workshopRow->setActive(spot && spot->oficinaPlace);
  }
  stackRows();
  if (!qualityButtons.empty() && qualityButtons.front()) plainColor_ = qualityButtons.front()->normalColor;
  float db = 0;
  if (volumeSlider && mixer && mixer->getFloat("Volume", db)) volumeSlider->setValueWithoutNotify(db);
  if (shadowsToggle && light) shadowsToggle->setIsOnWithoutNotify(light->shadows != LightShadows::None);
  if (joystickToggle) joystickToggle->setIsOnWithoutNotify(world().get<Preferences>().getInt("jm", 1) == 1);
}

void voltargaragem::SetVolume(float volume) {
  if (!mixer) {
    world().log().error("voltargaragem: no mixer to set the volume on");
    return;
  }
  mixer->setFloat("Volume", volume);
}

void voltargaragem::high() { world().get<QualitySettings>().setLevel(0); }
void voltargaragem::Med() { world().get<QualitySettings>().setLevel(1); }
void voltargaragem::low() { world().get<QualitySettings>().setLevel(2); }

void voltargaragem::SetMode(bool isJoystick) {
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (auto* mapper = bike ? bike->getComponent<giradirecao>() : nullptr) {
    mapper->ChangeControllerMode(isJoystick);
  } else {
    // No bike yet (the menu): the choice waits in the preference the bike reads.
    world().get<Preferences>().setInt("jm", isJoystick ? 1 : 0);
  }
}

void voltargaragem::SetShadows(bool isOn) {
  if (!light) {
    world().log().error("voltargaragem: no light to switch shadows on");
    return;
  }
  light->shadows = isOn ? LightShadows::Soft : LightShadows::None;
}

void voltargaragem::Respawn(int at) {
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (!bike) {
    world().log().error("voltargaragem: no bike to move to a spawn point");
    return;
  }
  if (at < 0 || static_cast<size_t>(at) >= spawnPoints.size() || !spawnPoints[static_cast<size_t>(at)]) {
    world().log().error("voltargaragem: there is no spawn point " + std::to_string(at));
    return;
  }
  const Vector3 offset = spawnPoints[static_cast<size_t>(at)]->transform().position() - bike->rb->position();
  // The wheels and the suspension are bodies of their own: all move together.
  std::vector<std::pair<Rigidbody*, Vector3>> moves;
  for (Rigidbody* rb : bike->gameObject().getComponentsInChildren<Rigidbody>(true))
    moves.emplace_back(rb, rb->position() + offset);
  for (auto& [rb, to] : moves) rb->setPosition(to);
}

void voltargaragem::GoToWorkshop() {
  modifica* spot = modifica::Instance(world()).get();
  if (!spot || !spot->BringBikeNear()) world().log().debug("voltargaragem: no bike to take to the workshop");
}

// ---------------------------------------------------------------- render distance

void slider244::reflect(Fields& f) {
  f("renderDistanceSlider", renderDistanceSlider);
  f("minRenderDistance", minRenderDistance);
  f("maxRenderDistance", maxRenderDistance);
}

void slider244::start() {
  const float stored = GetRenderDistance();
  if (renderDistanceSlider) renderDistanceSlider->setValueWithoutNotify(stored);
  // The camera gets the stored distance even when the slider already showed it.
  const float d = clamp(stored, minRenderDistance, maxRenderDistance);
  if (Camera* cam = Camera::main(world())) cam->farClipPlane = d;
}

float slider244::GetRenderDistance() {
  return world().get<Preferences>().getFloat("RenderDistance", maxRenderDistance);
}

void slider244::SetRenderDistance(float value) {
  const float d = clamp(value, minRenderDistance, maxRenderDistance);
  world().get<Preferences>().setFloat("RenderDistance", d);
  if (Camera* cam = Camera::main(world())) cam->farClipPlane = d;
}

// ---------------------------------------------------------------- control scheme

void amd::start() { idcontros = world().get<Preferences>().getInt("idcontros", 0); }

// STICK and ARROWS do what they say: the floating stick, or the on-screen
// arrow buttons (the controller mode the bike reads, "jm").
void amd::joyti() {
  idcontros = 0;
  world().get<Preferences>().setInt("idcontros", 0);
  if (auto* panel = getComponent<voltargaragem>()) panel->SetMode(true);
  else world().get<Preferences>().setInt("jm", 1);
}

void amd::setas() {
  idcontros = 1;
  world().get<Preferences>().setInt("idcontros", 1);
  if (auto* panel = getComponent<voltargaragem>()) panel->SetMode(false);
  else world().get<Preferences>().setInt("jm", 0);
}

}  // namespace moto::game
