#pragma once
// Draws a mesh with a material where its object is. The material is a shared
// asset; material() gives this renderer its own copy on first use, so painting
// one object never repaints another. Content:
//   {"type": "MeshRenderer", "mesh": "Box(1,0.5,2)", "material": "BikeRed",
//    "castShadows": true, "receiveShadows": true}
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/Bounds.h"
#include "engine/render/Matrix4.h"
#include "engine/scene/Component.h"

namespace moto {

class Mesh;
class Material;

class MeshRenderer : public Component {
 public:
  std::shared_ptr<Mesh> mesh;
  bool castShadows = true;
  bool receiveShadows = true;

  // The asset as content named it (may be null: the default white material).
  const std::shared_ptr<Material>& sharedMaterial() const { return shared_; }
  // Replaces the shared material and drops this renderer's own copy.
  void setSharedMaterial(std::shared_ptr<Material> m);
  // This renderer's own material, copied from the shared one on first use.
  Material& material();
  bool hasOwnMaterial() const { return own_ != nullptr; }
  // What is drawn: the own copy if there is one, else the shared material; may be null.
  const Material* drawnMaterial() const { return own_ ? own_.get() : shared_.get(); }

  // The mesh's box in world space (empty at the object's position without a mesh).
  virtual Bounds worldBounds() const;
  // For a skinned renderer: one matrix per bone taking bind-pose mesh space to
  // the pose of this frame, in this object's space. Null: drawn rigid.
  virtual const std::vector<Matrix4>* skinMatrices() { return nullptr; }

  void reflect(Fields& f) override;
  void onEnable() override;
  void onDisable() override;

 private:
  std::shared_ptr<Material> shared_;
  std::shared_ptr<Material> own_;
  mutable Bounds bounds_;
  mutable uint32_t boundsPose_ = ~0u;
  mutable const Mesh* boundsMesh_ = nullptr;
  mutable uint32_t boundsMeshVersion_ = 0;
};

}  // namespace moto
