/*
 * Looks up a widget's system, rectangle, scale and translated text through its World on each call,
 * keeping no copy, so callers get the current screen and language.
 */
#include "engine/ui/Widget.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Translations.h"
#include "engine/ui/UiSystem.h"

namespace moto {

void Widget::reflect(Fields& f) { f("raycastTarget", raycastTarget); }

void Widget::awake() { ui(); }

UiSystem& Widget::ui() const { return world().get<UiSystem>(); }

std::string_view Widget::translated(std::string_view text) const {
  const Translations* t = world().tryGet<Translations>();
  // A World without Translations draws the text as it was given.
  return t ? t->tr(text) : text;
}

ScreenRect Widget::screenRect() const { return uiSpaceOf(gameObject(), world().get<Screen>()).toScreen(); }

float Widget::canvasScale() const { return uiSpaceOf(gameObject(), world().get<Screen>()).scale; }

}  // namespace moto
