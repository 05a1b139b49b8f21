#pragma once
// A mesh bent by a skeleton: linear-blend skinning with up to four bones per
// vertex, done on the GPU (the bone matrices go to the vertex shader, which
// also runs under OpenGL ES 3.0). The mesh names its bones; they are found by
// name below rootBone (or below this object) when the renderer starts. The
// null backend does no skinning work at all. Content:
//   {"type": "SkinnedMeshRenderer", "mesh": "RiderBody", "material": "RiderSuit",
//    "rootBone": "Rider/mixamorig:Hips"}
#include <vector>

#include "engine/render/MeshRenderer.h"
#include "engine/scene/Object.h"

namespace moto {

class Transform;

class SkinnedMeshRenderer : public MeshRenderer {
 public:
  Ref<GameObject> rootBone;

  // Finds the mesh's bones again (after changing the mesh or the skeleton).
  void bindBones();
  // Bones the mesh names that were not found (they stay in their bind pose).
  const std::vector<std::string>& missingBones() const { return missing_; }
  const std::vector<Ref<GameObject>>& bones() const { return bones_; }

  // Around the bones as they stand, widened by the mesh's reach from them.
  Bounds worldBounds() const override;
  const std::vector<Matrix4>* skinMatrices() override;

  void reflect(Fields& f) override;
  void start() override;

 private:
  std::vector<Ref<GameObject>> bones_;
  std::vector<std::string> missing_;
  std::vector<Matrix4> palette_;
  const Mesh* boundMesh_ = nullptr;
  float reach_ = 0;  // furthest vertex from the bone that moves it most
};

}  // namespace moto
