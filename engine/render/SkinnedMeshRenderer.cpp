/*
 * Finds a skinned mesh's bones by name, turns their current transforms into skinning matrices and
 * derives bounds from their positions. bindBones fills bones_ in the order of the mesh's
 * boneNames, so one index means the same bone in bones_, in bindPoses and in the vertex weights.
 * start and skinMatrices bind again when the mesh pointer has changed; a changed skeleton needs a
 * call to bindBones.
 */
#include "engine/render/SkinnedMeshRenderer.h"

#include <algorithm>
#include <functional>

#include "engine/render/Mesh.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moto {

namespace {

// Searches depth first, starting with t itself; of several objects with the same name, the first
// one reached wins.
Transform* findByName(Transform& t, const std::string& name) {
  if (t.gameObject().name() == name) return &t;
  for (Transform* c : t.children())
    if (Transform* f = findByName(*c, name)) return f;
  return nullptr;
}

}  // namespace

void SkinnedMeshRenderer::bindBones() {
  bones_.clear();
  missing_.clear();
  boundMesh_ = mesh.get();
  reach_ = 0;
  if (!mesh || !mesh->skinned()) return;
  Transform& top = rootBone ? rootBone->transform() : transform();
  for (const std::string& n : mesh->boneNames) {
    Transform* b = findByName(top, n);
    // A missing bone still takes an empty slot, otherwise the indices of all later bones would
    // shift.
    bones_.push_back(b ? Ref<GameObject>(&b->gameObject()) : Ref<GameObject>());
    if (!b) missing_.push_back(n);
  }
  if (!missing_.empty())
    world().log().error(describe() + ": the skeleton has no bone '" + missing_.front() + "'" +
                        (missing_.size() > 1 ? " (and " + std::to_string(missing_.size() - 1) + " more)" : ""));
  // How far a vertex lies from its main bone in the bind pose, for the bounds.
  for (size_t i = 0; i < mesh->positions.size(); ++i) {
    const auto& w = mesh->skin[i];
    // Picks the slot with the largest weight: 0.1, 0.6, 0.3, 0 give k = 1. The bind pose then
    // moves the vertex into that bone's space, where its length is its distance from the bone.
    int k = static_cast<int>(std::max_element(w.weight, w.weight + 4) - w.weight);
    Vector3 local = mesh->bindPoses[w.index[k]].transformPointAffine(mesh->positions[i]);
    reach_ = std::max(reach_, local.magnitude());
  }
}

void SkinnedMeshRenderer::start() {
  if (boundMesh_ != mesh.get() || bones_.empty()) bindBones();
}

const std::vector<Matrix4>* SkinnedMeshRenderer::skinMatrices() {
  if (!mesh || !mesh->skinned()) return nullptr;
  if (boundMesh_ != mesh.get()) bindBones();
  const Transform& t = transform();
  const Matrix4 toLocal = Matrix4::trs(t.position(), t.rotation(), t.lossyScale()).inverse();
  palette_.resize(mesh->bindPoses.size());
  for (size_t b = 0; b < palette_.size(); ++b) {
    GameObject* g = b < bones_.size() ? bones_[b].get() : nullptr;
    if (!g) {
      palette_[b] = Matrix4::identity();
      continue;
    }
    const Transform& bt = g->transform();
    // Read from right to left: from the mesh's bind pose into the bone's space, out to the world
    // where the bone is now, then into this object's local space.
    palette_[b] = toLocal * Matrix4::trs(bt.position(), bt.rotation(), bt.lossyScale()) * mesh->bindPoses[b];
  }
  return &palette_;
}

Bounds SkinnedMeshRenderer::worldBounds() const {
  if (!mesh || !mesh->skinned() || bones_.empty()) return MeshRenderer::worldBounds();
  bool any = false;
  Vector3 lo, hi;
  for (const auto& r : bones_)
    if (GameObject* g = r.get()) {
      Vector3 p = g->transform().position();
      // The first bone found sets both corners; starting from zero would stretch the box to the
      // world origin.
      if (!any) lo = hi = p;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      any = true;
    }
  // Bones may have been destroyed since binding; with none left, the unskinned bounds serve.
  if (!any) return MeshRenderer::worldBounds();
  Vector3 pad{reach_, reach_, reach_};
  lo -= pad;
  hi += pad;
  return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

void SkinnedMeshRenderer::reflect(Fields& f) {
  MeshRenderer::reflect(f);
  f("rootBone", rootBone);
}

}  // namespace moto
