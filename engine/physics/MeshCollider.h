#pragma once
// Triangles as a collider. Static ground by default; with convex set it uses
// the convex hull of the vertices and may then belong to a moving body.
// Content fields: mesh (a TriangleMesh asset name) or inline vertices (list of
// [x, y, z]) and indices (list of whole numbers), and convex.
#include <memory>
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/TriangleMesh.h"

namespace moto {

class MeshCollider : public Collider {
 public:
  const std::shared_ptr<const TriangleMesh>& mesh() const { return mesh_; }
  void setMesh(std::shared_ptr<const TriangleMesh> m);
  bool convex() const { return convex_; }
  void setConvex(bool on);

  Shape shape() const override;
  void reflect(Fields& f) override;

 private:
  std::shared_ptr<const TriangleMesh> mesh_;
  bool convex_ = false;
};

}  // namespace moto
