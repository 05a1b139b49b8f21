#pragma once
// Triangles for a MeshCollider: vertices and three indices per triangle, in the
// object's local space. Asset files content/physics/meshes/<Name>.json:
//   {"vertices": [[x, y, z], ...], "indices": [0, 1, 2, ...]}
// Coordinates are within a thousand kilometres of the origin.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class Fields;

class TriangleMesh {
 public:
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;

  size_t triangleCount() const { return indices.size() / 3; }
  // Throws std::invalid_argument when an index is out of range or the index
  // count is not a multiple of three.
  void validate() const;

  void reflect(Fields& f);

  // Throws ContentError naming the file (physics/meshes/<name>.json), the mesh
  // and the field.
  static std::shared_ptr<TriangleMesh> fromJson(const std::string& text, const std::string& name);
  // Reads <dir>/physics/meshes/<name>.json; null when there is no such file.
  static std::shared_ptr<TriangleMesh> loadFromContent(const std::string& contentDir, const std::string& name);
};

}  // namespace moto
