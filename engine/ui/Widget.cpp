/*
 * Works out a widget's place and scale from its object's UI space afresh at each call, and fetches
 * the world's UiSystem on waking so that it exists from then on.
 */
#include "engine/ui/Widget.h"

#include "engine/input/Screen.h"
#include "engine/scene/Fields.h"
#include "engine/scene/World.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiSystem.h"

namespace moto {

void Widget::reflect(Fields& f) { f("raycastTarget", raycastTarget); }

void Widget::awake() { ui(); }

UiSystem& Widget::ui() const { return world().get<UiSystem>(); }

ScreenRect Widget::screenRect() const { return uiSpaceOf(gameObject(), world().get<Screen>()).toScreen(); }

float Widget::canvasScale() const { return uiSpaceOf(gameObject(), world().get<Screen>()).scale; }

}  // namespace moto
