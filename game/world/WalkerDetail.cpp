#include "game/world/WalkerDetail.h"

#include "engine/render/Camera.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moto::game {

void WalkerDetail::start() {
  if (GameObject* g = body.get()) renderer_ = g->getComponent<SkinnedMeshRenderer>();
  if (SkinnedMeshRenderer* r = renderer_.get()) near_ = r->mesh;
}

void WalkerDetail::update() {
  SkinnedMeshRenderer* r = renderer_.get();
  Camera* cam = Camera::main(world());
  if (!r || !near_ || !cam) return;
  const float d = (cam->transform().position() - transform().position()).magnitude();
  // A little nearer to come back than to go: a walker on an edge doesn't flicker.
  auto beyond = [&](float edge, int level) { return d > (level_ >= level ? edge * 0.9f : edge); };
  int want = 0;
  if (far && beyond(farFrom, 1)) want = 1;
  if (distant && beyond(distantFrom, 2)) want = 2;
  if (hideFrom > 0 && beyond(hideFrom, 3)) want = 3;
  if (want == level_) return;
  const bool shown = want < 3;
  if (r->enabled() != shown) r->setEnabled(shown);
  level_ = want;
  if (!shown) return;
  // Every body names the same bones, so the renderer binds them again by name.
  std::shared_ptr<Mesh> wear = want == 2 ? distant : want == 1 ? far : near_;
  if (r->mesh == wear) return;
  r->mesh = std::move(wear);
  r->bindBones();
}

}  // namespace moto::game
