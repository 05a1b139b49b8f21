#include "game/online/laelekk.h"

#include <algorithm>
#include <map>

#include "engine/scene/World.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

namespace {
// Each sender's allowance of chat lines: a bucket refilled at a steady rate.
struct ChatAllowance {
  struct Bucket {
    double lines = laelekk::kChatBurst;
    double at = 0;
  };
  std::map<net::ClientId, Bucket> senders;
};
}  // namespace

bool laelekk::TakeChatLine(World& world, net::ClientId sender, double now) {
  auto& senders = world.get<ChatAllowance>().senders;
  auto [it, fresh] = senders.try_emplace(sender);
  ChatAllowance::Bucket& b = it->second;
  if (fresh) b.at = now;
  b.lines = std::min(kChatBurst, b.lines + std::max(0.0, now - b.at) * kChatLinesPerSecond);
  b.at = now;
  if (b.lines < 1) return false;
  b.lines -= 1;
  return true;
}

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
  GameObject* box = nullptr;
  if (scroll && scroll->transform().childCount() > 0 && !TextBoxPrefab.empty()) {
    GameObject* container = &scroll->transform().child(0)->gameObject();
    box = world().instantiate(TextBoxPrefab);
    if (box) {
      box->transform().setParent(&container->transform(), false);
      setDisplayedText(box, line);
      // Show the newest line.
      if (auto* view = scroll->getComponent<ScrollView>()) view->setScrollValue(0);
    }
  }
  boxes_.push_back(box);
  while (maxLines > 0 && static_cast<int>(lines_.size()) > maxLines) {
    lines_.pop_front();
    if (GameObject* old = boxes_.front().get()) world().destroy(old);
    boxes_.pop_front();
  }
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
  // Faster than the server takes lines: the text waits in the field too.
  if (!TakeChatLine(world(), bike->ownerClientId(), networkManager().time())) return;
  bike->message = net::FixedString512(text);
  field->setText("");
}

}  // namespace moto::game
