/*
 * Reads triangle data from JSON text and refuses indices that do not fit the vertices.
 * loadFromContent fetches the text and hands it to fromJson, which has reflect fill the mesh.
 * reflect ends each read with validate, so a bad index is reported against its field.
 */
#include "engine/physics/TriangleMesh.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetName.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/Fields.h"

namespace moto {

void TriangleMesh::validate() const {
  // An empty list passes, as 0 % 3 is 0. With 3 vertices, index 2 is accepted and 3 throws.
  if (indices.size() % 3 != 0) throw std::invalid_argument("the index count is not a multiple of three");
  for (uint32_t i : indices)
    if (i >= vertices.size())
      throw std::invalid_argument("index " + std::to_string(i) + " is past the " + std::to_string(vertices.size()) +
                                  " vertices");
}

void TriangleMesh::reflect(Fields& f) {
  f("vertices", vertices, field::required | field::range(-1e6, 1e6));
  // Through whole numbers: indices past the vertices are refused below.
  std::vector<int> ix(indices.begin(), indices.end());
  f("indices", ix, field::required | field::range(0, INT32_MAX));
  // When writing, ix was only a source copy and the mesh stays untouched.
  if (!f.reading()) return;
  indices.assign(ix.begin(), ix.end());
  try {
    validate();
  } catch (const std::exception& e) {
    f.fail("indices", e.what());
  }
}

std::shared_ptr<TriangleMesh> TriangleMesh::fromJson(const std::string& text, const std::string& name) {
  auto m = std::make_shared<TriangleMesh>();
  m->name = name;
  readAssetJson(text, "physics/meshes/" + name + ".json", name, [&](Fields& f) { m->reflect(f); });
  return m;
}

std::shared_ptr<TriangleMesh> TriangleMesh::loadFromContent(const std::string& contentDir, const std::string& name) {
  // The name becomes part of a path, so it is checked before opening; a bad one throws, while a
  // missing file gives null.
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
  std::ifstream in(contentDir + "/physics/meshes/" + name + ".json");
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  return fromJson(ss.str(), name);
}

}  // namespace moto
