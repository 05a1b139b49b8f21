#include <gtest/gtest.h>

#include "engine/render/Matrix4.h"
#include "engine/render/Mesh.h"

using namespace moto;

namespace {

void expectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(RenderMatrix, ProjectionAndViewFollowTheEngineAxes) {
  // Left-handed: an eye at the origin looks along +z; near maps to -1, far to +1.
  Matrix4 p = Matrix4::perspective(60, 16.0f / 9.0f, 0.5f, 100);
  expectNear(p.transformPoint({0, 0, 0.5f}), {0, 0, -1});
  expectNear(p.transformPoint({0, 0, 100}), {0, 0, 1}, 1e-3f);
  EXPECT_GT(p.transformPoint({1, 0, 5}).x, 0);  // +x is to the right
  EXPECT_GT(p.transformPoint({0, 1, 5}).y, 0);  // +y is up

  // A camera at (0,0,-10) turned 90 degrees to the right sees +x world as forward.
  Matrix4 v = Matrix4::view({0, 0, -10}, Quaternion::euler(0, 90, 0));
  expectNear(v.transformPointAffine({5, 0, -10}), {0, 0, 5});
}

TEST(RenderMatrix, RotationMatchesQuaternionsAndInverseUndoes) {
  Quaternion q = Quaternion::euler(30, 70, -20);
  Matrix4 m = Matrix4::trs({1, 2, 3}, q, {2, 0.5f, 1.5f});
  Vector3 p{0.3f, -1.2f, 2.0f};
  expectNear(Matrix4::rotation(q).transformDirection(p), q * p);
  expectNear(m.inverse().transformPointAffine(m.transformPointAffine(p)), p);
}

TEST(RenderMesh, BuiltInNamesTakeTheirSizes) {
  struct Case {
    const char* name;
    Vector3 size;
  };
  const Case cases[] = {
      {"Box", {1, 1, 1}},           {"Box(2)", {2, 2, 2}},           {"Box(2,1,3)", {2, 1, 3}},
      {"Sphere", {1, 1, 1}},        {"Sphere(0.4)", {0.8f, 0.8f, 0.8f}}, {"Cylinder(0.5,3)", {1, 3, 1}},
      {"Capsule(0.25,2)", {0.5f, 2, 0.5f}}, {"Plane", {10, 0, 10}},     {"Plane(4,6)", {4, 0, 6}},
      {"Quad(2,1)", {2, 1, 0}},     {"Cone(0.5,2)", {1, 2, 1}},      {"Torus(1,0.25)", {2.5f, 0.5f, 2.5f}},
      // A wheel rolls along z: its axle (the thin side) is x.
      {"Wheel(0.3,0.1)", {0.1f, 0.6f, 0.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto m = Mesh::builtIn(c.name, error);
    ASSERT_TRUE(m) << error;
    expectNear(m->bounds().size(), c.size, 0.02f);
    EXPECT_EQ(m->validate(), "");
    EXPECT_GT(m->triangleCount(), 0u);
  }
}

TEST(RenderMesh, BadBuiltInNamesSayWhy) {
  // A segment count too large for an int was an undefined conversion.
  for (const char* bad : {"Nope", "Box(a)", "Sphere(-1)", "Box(1,2,3,4)", "Box(1", "Plane(0)", "Sphere(0.5, 1e30)",
                          "Torus(0.5, 0.1, 8, 5000)", "Wheel(0.3, 0.1, 0.5)"}) {
    std::string error;
    EXPECT_EQ(Mesh::builtIn(bad, error), nullptr) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Back faces are culled, so a triangle wound the wrong way is a hole in the
// object. Every triangle's front must face the way its vertex normals do.
TEST(RenderMesh, EveryBuiltInTriangleFacesOutwards) {
  for (const char* name : {"Box", "Sphere", "Cylinder", "Capsule", "Plane(2,2,3)", "Quad", "Cone", "Torus", "Wheel"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto m = Mesh::builtIn(name, error);
    ASSERT_TRUE(m);
    int wrong = 0;
    for (size_t i = 0; i < m->indices.size(); i += 3) {
      uint32_t a = m->indices[i], b = m->indices[i + 1], c = m->indices[i + 2];
      Vector3 n = Vector3::cross(m->positions[b] - m->positions[a], m->positions[c] - m->positions[a]);
      if (Vector3::dot(n, m->normals[a] + m->normals[b] + m->normals[c]) <= 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  // The quad faces a camera looking along +z, the plane faces up.
  std::string e;
  EXPECT_LT(Mesh::builtIn("Quad", e)->normals[0].z, 0);
  EXPECT_GT(Mesh::builtIn("Plane", e)->normals[0].y, 0);
}

TEST(RenderMesh, FilesRoundTripAndBrokenOnesAreRefused) {
  std::string error;
  auto box = Mesh::builtIn("Box(1,2,3)", error);
  box->colors.assign(box->positions.size(), Color{1, 0, 0, 1});
  box->markChanged();
  for (int pass = 0; pass < 2; ++pass) {
    auto back = pass == 0 ? Mesh::fromJson(box->toJson(), error) : Mesh::fromBinary(box->toBinary(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->indices, box->indices);
    EXPECT_EQ(back->colors.size(), box->positions.size());
    expectNear(back->bounds().size(), {1, 2, 3});
  }
  // JSON without normals gets them made from its triangles.
  auto tri = Mesh::fromJson(R"({"positions": [0,0,0, 0,1,0, 1,0,0], "indices": [0,1,2]})", error);
  ASSERT_TRUE(tri) << error;
  expectNear(tri->normals[0], {0, 0, -1});

  const char* badJson[] = {
      R"({"positions": [0,0,0, 0,1,0], "indices": [0,1,2]})",  // index past the end
      R"({"positions": [0,0,0, 1], "indices": []})",             // not whole vertices
      R"({"positions": [0,0,0, 0,1,0, 1,0,0], "indices": [0,1]})",
      R"({"indices": [0]})",
      R"({"positions": [0,0,0, 0,1,0, 1,0,0], "normals": [0,1,0], "indices": [0,1,2]})",
      "not json",
  };
  for (const char* j : badJson) {
    error.clear();
    EXPECT_EQ(Mesh::fromJson(j, error), nullptr) << j;
    EXPECT_FALSE(error.empty()) << j;
  }
  std::vector<uint8_t> bin = box->toBinary();
  std::vector<uint8_t> truncated(bin.begin(), bin.end() - 4);
  std::vector<uint8_t> wrongMagic = bin;
  wrongMagic[0] = 'X';
  std::vector<uint8_t> hugeCount = bin;
  hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
  std::vector<uint8_t> badIndex = bin;
  badIndex[badIndex.size() - 1] = 0x7F;  // last index far past the vertices
  for (auto* b : {&truncated, &wrongMagic, &hugeCount, &badIndex}) {
    error.clear();
    EXPECT_EQ(Mesh::fromBinary(*b, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}
