/*
 * Keeps a mesh registered with the world's Renderer while enabled, and gives it a material and a
 * world-space box. Reflection reads and writes the shared material, so edits made through
 * material() stay in this renderer's copy.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"

namespace moto {

void MeshRenderer::setSharedMaterial(std::shared_ptr<Material> m) {
  shared_ = std::move(m);
  own_.reset();
}

Material& MeshRenderer::material() {
  if (!own_) {
    // Without a shared material the copy starts from the Renderer's default one.
    const Material* from = shared_ ? shared_.get() : world().get<Renderer>().defaultMaterial().get();
    own_ = std::make_shared<Material>(*from);
    own_->name = from->name + " (Instance)";
  }
  return *own_;
}

Bounds MeshRenderer::worldBounds() const {
  const Transform& t = transform();
  const uint32_t pose = t.changeCount();
  const Mesh* m = mesh.get();
  const uint32_t mv = m ? m->version() : 0;
  // The box is rebuilt only when the transform's change count, the mesh pointer or the mesh's
  // version differs from the last call.
  if (pose != boundsPose_ || m != boundsMesh_ || mv != boundsMeshVersion_) {
    boundsPose_ = pose;
    boundsMesh_ = m;
    boundsMeshVersion_ = mv;
    if (m) bounds_ = m->bounds().transformed(Matrix4::trs(t.position(), t.rotation(), t.lossyScale()));
    else bounds_ = {t.position(), {}};
  }
  return bounds_;
}

void MeshRenderer::reflect(Fields& f) {
  f("mesh", mesh);
  f("material", shared_);
  f("castShadows", castShadows);
  f("receiveShadows", receiveShadows);
}

void MeshRenderer::onEnable() { world().get<Renderer>().add(this); }

void MeshRenderer::onDisable() {
  if (auto* r = world().tryGet<Renderer>()) r->remove(this);
}

}  // namespace moto
