#pragma once
// Triangle meshes: made in code (box, sphere, cylinder, capsule, plane, quad,
// torus, wheel, cone) or read from content/meshes (JSON or our binary form).
// Triangles wind clockwise seen from their front, as everywhere in the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Bounds.h"
#include "engine/render/Matrix4.h"

namespace moto {

class Fields;

class Mesh {
 public:
  std::string name;
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;  // one per position, or empty (then made from the triangles)
  std::vector<Vector2> uvs;      // one per position, or empty
  std::vector<Color> colors;     // one per position, or empty; multiplies the material colour
  std::vector<uint32_t> indices; // three per triangle

  // Skinning (optional): up to four bones per vertex, weights summing to 1.
  // bindPoses[b] takes a mesh-space point into bone b's space as it was when
  // the mesh was bound; boneNames[b] names the bone object below the renderer's root bone.
  static constexpr size_t kMaxBones = 64;
  struct BoneWeights {
    uint16_t index[4] = {0, 0, 0, 0};
    float weight[4] = {1, 0, 0, 0};
  };
  std::vector<BoneWeights> skin;  // one per position, or empty
  std::vector<Matrix4> bindPoses;
  std::vector<std::string> boneNames;
  bool skinned() const { return !skin.empty(); }

  size_t vertexCount() const { return positions.size(); }
  size_t triangleCount() const { return indices.size() / 3; }
  const Bounds& bounds() const { return bounds_; }

  // After editing the arrays: recomputes the bounds (and normals when there
  // are none) and tells the renderer to upload the mesh again.
  void markChanged();
  void recalculateNormals();
  uint32_t version() const { return version_; }
  // Empty when the arrays agree with each other; otherwise what is wrong.
  std::string validate() const;

  // Appends another mesh placed by `m`.
  void append(const Mesh& other, const Matrix4& m);

  // --- made in code (sizes in metres, centred on the origin) ---
  static std::shared_ptr<Mesh> box(const Vector3& size = {1, 1, 1});
  static std::shared_ptr<Mesh> sphere(float radius = 0.5f, int segments = 24);
  // Along y.
  static std::shared_ptr<Mesh> cylinder(float radius = 0.5f, float height = 2.0f, int segments = 24);
  // Along y; `height` includes the round ends.
  static std::shared_ptr<Mesh> capsule(float radius = 0.5f, float height = 2.0f, int segments = 24);
  // Ground: in the xz plane, facing +y.
  static std::shared_ptr<Mesh> plane(float width = 10.0f, float depth = 10.0f, int subdivisions = 1);
  // In the xy plane, facing -z (towards a camera that looks along +z).
  static std::shared_ptr<Mesh> quad(float width = 1.0f, float height = 1.0f);
  // A ring around y.
  static std::shared_ptr<Mesh> torus(float majorRadius = 0.5f, float minorRadius = 0.15f, int segments = 32,
                                     int sides = 12);
  // A tyre with a hub, rolling along z: its axle is x.
  static std::shared_ptr<Mesh> wheel(float radius = 0.33f, float width = 0.12f, int segments = 32);
  // Base on y = 0, tip at y = height.
  static std::shared_ptr<Mesh> cone(float radius = 0.5f, float height = 1.0f, int segments = 24);

  // A built-in mesh by content name: "Box", "Box(2,1,3)", "Sphere(0.4)",
  // "Wheel(0.32,0.1)"... Null with `error` set for an unknown name or bad numbers.
  static std::shared_ptr<Mesh> builtIn(std::string_view description, std::string& error);

  // --- files ---
  // {"positions": [x,y,z,...], "normals": [...], "uvs": [u,v,...], "colors": [r,g,b,a,...],
  //  "indices": [i,...]}: flat arrays; normals, uvs and colors optional. A skinned mesh adds
  //  "boneNames": [...], "bindPoses": [16 numbers per bone, column-major],
  //  "boneIndices": [4 per vertex], "boneWeights": [4 per vertex]. Positions and bind
  //  poses within a thousand kilometres, normals' parts -1 to 1, uvs within ten thousand,
  //  colours and weights 0 to 1. Null with `error` naming the file
  //  (meshes/<name>.json), the mesh and the field.
  void reflect(Fields& f);
  static std::shared_ptr<Mesh> fromJson(std::string_view text, std::string& error, const std::string& name = "Mesh");
  std::string toJson() const;
  // "MMSH", version 1, then counts and little-endian arrays (see README.md).
  static std::shared_ptr<Mesh> fromBinary(const std::vector<uint8_t>& bytes, std::string& error);
  std::vector<uint8_t> toBinary() const;

 private:
  Bounds bounds_;
  uint32_t version_ = 0;
};

}  // namespace moto
