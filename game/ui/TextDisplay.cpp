/*
 * Hides the difference between the two text components from callers. Writing updates both kinds if
 * an object has both, while reading prefers the screen Text; a null object or one with neither is
 * ignored on writing and reads as an empty string.
 */
#include "game/ui/TextDisplay.h"

#include "engine/render/TextMesh.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"

namespace moto::game {

void setDisplayedText(GameObject* object, const std::string& text) {
  if (!object) return;
  if (auto* t = object->getComponent<Text>()) t->setText(text);
  if (auto* t = object->getComponent<TextMesh>()) t->text = text;
}

std::string displayedText(GameObject* object) {
  if (!object) return {};
  if (auto* t = object->getComponent<Text>()) return t->getText();
  if (auto* t = object->getComponent<TextMesh>()) return t->text;
  return {};
}

}  // namespace moto::game
