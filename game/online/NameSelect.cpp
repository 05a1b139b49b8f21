/*
 * Joins the menu to the stored preferences: the name field is filled from and saved to
 * "playername", a "message" value of 1 opens the notice panel, and Escape or the gamepad's Back
 * quits.
 */
#include "game/online/NameSelect.h"

#include "engine/input/Input.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Preferences.h"
#include "engine/scene/World.h"
#include "engine/ui/InputField.h"

namespace moto::game {

// A two-byte "é" counts 1 and a four-byte emoji counts 2; the bytes are not checked for valid
// UTF-8.
size_t utf16Length(std::string_view s) {
  size_t units = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences are surrogate pairs
  }
  return units;
}

void NameSelect::start() {
  if (name) name->setTextWithoutNotify(world().get<Preferences>().getString("playername", "Guest"));
}

void NameSelect::SaveName() {
  if (!name) return;
  const std::string& text = name->text();
  const size_t n = utf16Length(text);
  // Both limits are inclusive and in UTF-16 units, so 16 emoji already fill the 32; a rejected
  // name leaves the stored one unchanged.
  const bool ok = n >= kMinName && n <= kMaxName;
  if (ok) world().get<Preferences>().setString("playername", text);
  if (warning) warning->setActive(!ok);
}

void Atualizar::update() {
  Preferences& prefs = world().get<Preferences>();
  if (prefs.getInt("message", 0) != 1) return;
  if (atualizarPanel) atualizarPanel->setActive(true);
  prefs.setInt("message", 0);
}

void parodejaogar::update() {
  Input& in = world().get<Input>();
  if (in.getKeyDown(Key::Escape) || in.gamepadButtonDown(GamepadButton::Back)) SairDoJogo();
}

void parodejaogar::SairDoJogo() {
  world().log().debug("Saiu do jogo");
  world().get<AppServices>().quit();
}

}  // namespace moto::game
