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
  if (!r || !far || !near_ || !cam) return;
  // A little nearer to come back than to go: a walker on the line doesn't flicker between them.
  const float d2 = (cam->transform().position() - transform().position()).sqrMagnitude();
  const float edge = showingFar_ ? farFrom * 0.9f : farFrom;
  const bool wantFar = d2 > edge * edge;
  if (wantFar == showingFar_) return;
  showingFar_ = wantFar;
  // Both bodies name the same bones, so the renderer binds them again by name.
  r->mesh = wantFar ? far : near_;
  r->bindBones();
}

}  // namespace moto::game
