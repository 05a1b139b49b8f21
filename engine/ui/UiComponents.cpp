/*
 * Registers the interface components under string names, then the methods that may be called on
 * them by name.
 */
#include "engine/scene/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ColorPicker.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace moto {

// Each string is paired here with a C++ type or method, so renaming a class leaves its registered
// name unchanged unless the string is edited too.
void registerUiComponents(ComponentRegistry& r) {
  r.add<Canvas>("Canvas");
  r.add<RectTransform>("RectTransform");
  r.add<LayoutGroup>("LayoutGroup");
  r.add<Button>("Button");
  r.add<Toggle>("Toggle");
  r.add<Slider>("Slider");
  r.add<Dropdown>("Dropdown");
  r.add<Text>("Text");
  r.add<Image>("Image");
  r.add<InputField>("InputField");
  r.add<ScrollView>("ScrollView");
  r.add<FloatingJoystick>("FloatingJoystick");
  r.add<ColorPicker>("ColorPicker");

  // Widgets driving each other from content (a toggle showing a value, a
  // button resetting a slider...).
  r.addAction<Text>("setText", &Text::setText);
  r.addAction<Image>("setColor", &Image::setColor);
  // The notifying setter is registered, not setIsOnWithoutNotify, so a toggle changed by an action
  // still raises its own onValueChanged.
  r.addAction<Toggle>("setIsOn", &Toggle::setIsOn);
  // The same action name may serve several types, as setValue does here and for Dropdown, because
  // each is registered together with its component type.
  r.addAction<Slider>("setValue", &Slider::setValue);
  r.addAction<Dropdown>("setValue", &Dropdown::setValue);
  r.addAction<Dropdown>("show", &Dropdown::show);
  r.addAction<Dropdown>("hide", &Dropdown::hide);
  r.addAction<InputField>("setText", &InputField::setText);
  r.addAction<InputField>("activate", &InputField::activate);
  r.addAction<ScrollView>("setScrollValue", &ScrollView::setScrollValue);
  r.addAction<ColorPicker>("setColor", &ColorPicker::setColor);
  r.addAction<ColorPicker>("setStartingColor", &ColorPicker::setStartingColor);
}

}  // namespace moto
