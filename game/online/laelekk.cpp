#include "game/online/laelekk.h"

#include "engine/scene/World.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

void laelekk::reflect(Fields& f) {
  f("TextBoxPrefab", TextBoxPrefab);
  f("maxLines", maxLines);
}

void laelekk::start() {
  Transform& t = transform();
  if (t.childCount() > 0) scroll = &t.child(0)->gameObject();
  if (t.childCount() > 2) message = &t.child(2)->gameObject();
}

void laelekk::MessageAppend(const std::string& line) {
  lines_.push_back(line);
  while (maxLines > 0 && static_cast<int>(lines_.size()) > maxLines) lines_.pop_front();
  if (!scroll || scroll->transform().childCount() == 0 || TextBoxPrefab.empty()) return;
  GameObject* container = &scroll->transform().child(0)->gameObject();
  GameObject* box = world().instantiate(TextBoxPrefab);
  if (!box) return;
  box->transform().setParent(&container->transform(), false);
  setDisplayedText(box, line);
  // Show the newest line.
  if (auto* view = scroll->getComponent<ScrollView>()) view->setScrollValue(0);
}

void laelekk::MessageSend() {
  world().log().debug("Sending Message...");
  auto* field = message ? message->getComponent<InputField>() : nullptr;
  if (!field) return;
  const std::string text = field->text();
  // Before the local bike exists there is no one to carry the message: the
  // typed text stays in the field for a later try.
  fisicaandamoto* bike = fisicaandamoto::Owner(world()).get();
  if (!bike) return;
  bike->message = net::FixedString512(text);
  field->setText("");
}

}  // namespace moto::game
