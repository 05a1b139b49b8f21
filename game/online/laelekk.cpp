#include "game/online/laelekk.h"

#include <algorithm>
#include <map>

#include "engine/scene/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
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
  f("lineSeconds", lineSeconds, field::range(0, 3600));
  f("fadeSeconds", fadeSeconds, field::range(0, 3600));
}

void laelekk::start() {
  Transform& t = transform();
  if (t.childCount() > 0) scroll = &t.child(0)->gameObject();
  if (t.childCount() > 2) message = &t.child(2)->gameObject();
  if (auto* view = scroll ? scroll->getComponent<ScrollView>() : nullptr) boxAlpha_ = view->backgroundColor.a;
  if (auto* rect = scroll ? scroll->getComponent<RectTransform>() : nullptr) fullHeight_ = rect->sizeDelta.y;
  showLog();
}

void laelekk::update() { showLog(); }

bool laelekk::typing() const {
  auto* field = message ? message->getComponent<InputField>() : nullptr;
  return field && field->isActiveAndEnabled() && field->isFocused();
}

float laelekk::lineAlpha(size_t i) const {
  if (i >= looks_.size()) return 0;
  if (typing()) return 1;
  const double age = world().time().unscaledTime() - looks_[i].at;
  if (age <= lineSeconds) return 1;
  if (fadeSeconds <= 0) return 0;
  return std::clamp(static_cast<float>(1 - (age - lineSeconds) / fadeSeconds), 0.0f, 1.0f);
}

// Typing: the whole log on its box, scrollable. Otherwise only the lines that
// are still new, each on a strip of its own, the view shrunk to them (so they
// sit right above the field), and nothing that takes a press.
void laelekk::showLog() {
  if (!scroll) return;
  const bool editing = typing();
  bool anyShown = false;
  for (size_t i = 0; i < looks_.size(); ++i) {
    GameObject* box = looks_[i].box.get();
    if (!box) continue;
    const float a = lineAlpha(i);
    anyShown = anyShown || a > 0;
    if (box->activeSelf() != (a > 0)) box->setActive(a > 0);
    if (auto* text = box->getComponent<Text>()) text->color.a = looks_[i].textAlpha * a;
    if (auto* strip = box->getComponent<Image>()) {
      strip->color.a = editing ? 0 : looks_[i].stripAlpha * a;
      strip->raycastTarget = false;
    }
  }
  const bool show = editing ? !lines_.empty() : anyShown;
  if (scroll->activeSelf() != show) scroll->setActive(show);
  auto* view = scroll->getComponent<ScrollView>();
  if (!view) return;
  view->backgroundColor.a = editing ? boxAlpha_ : 0;
  view->showScrollbar = editing;
  view->raycastTarget = editing;
  auto* rect = scroll->getComponent<RectTransform>();
  if (rect && view->content) {
    if (auto* stack = view->content->getComponent<LayoutGroup>()) stack->arrange();
    rect->sizeDelta.y = editing ? fullHeight_ : std::min(fullHeight_, view->content->sizeDelta.y);
  }
  // The newest line at the bottom: always while the lines come and go, and
  // when typing starts (then the player scrolls).
  if (!editing || !wasTyping_) view->setScrollValue(0);
  wasTyping_ = editing;
}

void laelekk::MessageAppend(const std::string& line) {
  lines_.push_back(line);
  LineLook look;
  look.at = world().time().unscaledTime();
  GameObject* box = nullptr;
  if (scroll && scroll->transform().childCount() > 0 && !TextBoxPrefab.empty()) {
    GameObject* container = &scroll->transform().child(0)->gameObject();
    box = world().instantiate(TextBoxPrefab);
    if (box) {
      box->transform().setParent(&container->transform(), false);
      setDisplayedText(box, line);
      if (auto* text = box->getComponent<Text>()) look.textAlpha = text->color.a;
      if (auto* strip = box->getComponent<Image>()) look.stripAlpha = strip->color.a;
      // Show the newest line.
      if (auto* view = scroll->getComponent<ScrollView>()) view->setScrollValue(0);
    }
  }
  look.box = box;
  looks_.push_back(look);
  while (maxLines > 0 && static_cast<int>(lines_.size()) > maxLines) {
    lines_.pop_front();
    if (GameObject* old = looks_.front().box.get()) world().destroy(old);
    looks_.pop_front();
  }
  showLog();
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
