/*
 * Loads a banner ad, builds its picture and click area under the SDK's overlay, and keeps it in
 * place as the screen changes. The data lives in a shared State: the load callback holds it
 * weakly, while the phase hook and the click listener use plain pointers to it. A finished load
 * goes through showLoaded, which replaces the view, places it and counts the impression if the
 * banner isn't hidden. Destroy is final: later loads and late answers are ignored.
 */
#include "adsdk/BannerView.h"

#include <algorithm>

#include "adsdk/AdPhases.h"
#include "adsdk/MobileAds.h"
#include "engine/input/Screen.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Sprite.h"

namespace moto::ads {

// Works in pixels with y growing downwards from the top edge. The safe-area insets are taken off
// first, so each position is relative to what remains.
ScreenRect bannerRect(AdPosition position, AdSize size, const Screen& screen) {
  const float W = static_cast<float>(screen.width), H = static_cast<float>(screen.height);
  const float left = screen.safeLeft, top = screen.safeTop;
  const float right = W - screen.safeRight, bottom = H - screen.safeBottom;
  // A scale of zero or less counts as 1, which keeps the banner from vanishing.
  const float scale = screen.dpiScale > 0 ? screen.dpiScale : 1;
  // Never wider than the safe area: a narrow screen gets a smaller banner of the same shape.
  float w = static_cast<float>(size.width) * scale, h = static_cast<float>(size.height) * scale;
  const float room = std::max(1.0f, right - left);
  // At scale 2 the standard banner is 640x100; with 540 pixels of room it becomes 540 wide and 100
  // * 540 / 640 = 84.375 high. The height must be scaled first, while `w` still holds the old
  // width.
  if (w > room) {
    h *= room / w;
    w = room;
  }
  const float cx = (left + right - w) * 0.5f, cy = (top + bottom - h) * 0.5f;
  switch (position) {
    case AdPosition::Top: return {cx, top, w, h};
    case AdPosition::Bottom: return {cx, bottom - h, w, h};
    case AdPosition::TopLeft: return {left, top, w, h};
    case AdPosition::TopRight: return {right - w, top, w, h};
    case AdPosition::BottomLeft: return {left, bottom - h, w, h};
    case AdPosition::BottomRight: return {right - w, bottom - h, w, h};
    case AdPosition::Center: return {cx, cy, w, h};
  }
  return {cx, bottom - h, w, h};
}

struct BannerView::State {
  World* world = nullptr;
  BannerView* owner = nullptr;
  std::string adUnitId;
  AdSize size;
  AdPosition position = AdPosition::Bottom;
  std::optional<LoadedAd> ad;
  Ref<GameObject> view;
  bool hidden = false;
  bool destroyed = false;
  // Belongs to the current ad, not to the view: hiding and showing again doesn't count twice, and
  // a newly loaded ad sets it back to false.
  bool impressionCounted = false;
  int hook = 0;
  int loadSerial = 0;

  // Runs every frame from the hook and once from showLoaded, so a resize or a new safe area is
  // followed without any notice.
  void place() {
    if (!view) return;
    const Screen& sc = world->get<Screen>();
    const ScreenRect r = bannerRect(position, size, sc);
    auto* rt = view->getComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = Vector2{0, 0};
    // With anchors and pivot at the lower left corner, y is measured upwards. On a screen 1000
    // high, a rect at y 900 with height 100 gets y = 0, the bottom edge.
    rt->anchoredPosition = Vector2{r.x, static_cast<float>(sc.height) - r.y - r.height};
    rt->sizeDelta = Vector2{r.width, r.height};
  }

  void dropView() {
    if (view) world->destroy(view.get());
    view = nullptr;
  }

  void showLoaded() {
    MobileAds& sdk = world->get<MobileAds>();
    dropView();
    GameObject* g = world->createObject("Banner", &sdk.overlayRoot());
    g->addComponent<RectTransform>();
    g->addComponent<Image>()->sprite = ad->sprite;
    if (!ad->fill.clickUrl.empty()) {
      auto* b = world->createObject("Click", g)->addComponent<Button>();
      b->showBackground = false;
      // The listener keeps its own copy, so a click reports the ad this view was built for, even
      // if `ad` has been replaced or reset.
      const Fill fill = ad->fill;
      BannerView::State* self = this;
      b->onClick.addListener([self, fill] {
        self->world->get<MobileAds>().click(fill);
        if (self->owner) self->owner->OnAdClicked.Invoke();
      });
    }
    view = g;
    place();
    g->setActive(!hidden);
    // A banner that loads while hidden has not been seen; its impression waits for Show.
    if (!hidden) countImpression();
  }

  void countImpression() {
    if (impressionCounted || !ad || !owner) return;
    impressionCounted = true;
    world->get<MobileAds>().report(ad->fill.responseId, AdReportKind::Impression);
    owner->OnAdImpressionRecorded.Invoke();
    if (ad->fill.valueMicros > 0) owner->OnAdPaid.Invoke(AdValue{ad->fill.valueMicros, "USD"});
  }
};

BannerView::BannerView(World& world, std::string adUnitId, AdSize size, AdPosition position)
    : s_(std::make_shared<State>()) {
  s_->world = &world;
  s_->owner = this;
  s_->adUnitId = std::move(adUnitId);
  s_->size = size;
  s_->position = position;
  // A plain pointer is enough here because Destroy, which the destructor also calls, removes the
  // hook before the State can go.
  State* s = s_.get();
  // Before the interface hit-tests, so a press lands where the banner is drawn.
  s_->hook = world.addPhaseHook(kBannerLayoutPhase, "BannerView", [s] { s->place(); });
}

BannerView::~BannerView() { Destroy(); }

void BannerView::LoadAd(const AdRequest& request) {
  if (s_->destroyed) return;
  // Each load takes a new number. If load 2 starts before load 1 answers, the answer to 1 finds
  // loadSerial at 2 and is dropped without an event.
  const int serial = ++s_->loadSerial;
  std::weak_ptr<State> weak = s_;
  s_->world->get<MobileAds>().load(s_->adUnitId, AdFormat::Banner, request,
                                   [weak, serial](std::optional<LoadedAd> ad, std::optional<AdError> e) {
                                     auto s = weak.lock();
                                     if (!s || s->destroyed || serial != s->loadSerial) return;  // a newer load wins
                                     // A failed reload leaves the ad already on screen, and its
                                     // response information, as they were.
                                     if (!ad) {
                                       if (s->owner) s->owner->OnBannerAdLoadFailed.Invoke(*e);
                                       return;
                                     }
                                     s->ad = std::move(*ad);
                                     s->impressionCounted = false;
                                     s->showLoaded();
                                     if (s->owner) s->owner->OnBannerAdLoaded.Invoke();
                                   });
}

void BannerView::Show() {
  s_->hidden = false;
  if (s_->view) {
    s_->view->setActive(true);
    s_->countImpression();
  }
}

void BannerView::Hide() {
  s_->hidden = true;
  if (s_->view) s_->view->setActive(false);
}

void BannerView::Destroy() {
  if (s_->destroyed) return;
  s_->destroyed = true;
  // Cleared first, so whatever still reaches the State no longer raises events on a BannerView
  // that may be going away.
  s_->owner = nullptr;
  s_->dropView();
  s_->ad.reset();
  s_->world->removePhaseHook(s_->hook);
}

ResponseInfo BannerView::GetResponseInfo() const {
  if (!s_->ad) return {};
  return {s_->ad->fill.responseId, s_->adUnitId, s_->ad->fill.creativeId, s_->ad->fill.source};
}

bool BannerView::loaded() const { return s_->ad.has_value(); }
// Asks for activity in the whole hierarchy, so an inactive parent also makes the banner count as
// not visible.
bool BannerView::visible() const { return s_->view && s_->view->activeInHierarchy(); }
bool BannerView::destroyed() const { return s_->destroyed; }
AdPosition BannerView::position() const { return s_->position; }
ScreenRect BannerView::rect() const { return visible() ? s_->view->getComponent<RectTransform>()->screenRect() : ScreenRect{}; }

}  // namespace moto::ads
