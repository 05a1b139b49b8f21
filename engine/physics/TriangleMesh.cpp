#include "engine/physics/TriangleMesh.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetName.h"

namespace moto {

void TriangleMesh::validate() const {
  if (indices.size() % 3 != 0) throw std::invalid_argument("the index count is not a multiple of three");
  for (uint32_t i : indices)
    if (i >= vertices.size())
      throw std::invalid_argument("index " + std::to_string(i) + " is past the " + std::to_string(vertices.size()) +
                                  " vertices");
}

std::shared_ptr<TriangleMesh> TriangleMesh::fromJson(const std::string& text, const std::string& name) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object() || !j.contains("vertices") || !j.contains("indices"))
    throw std::runtime_error("expected {\"vertices\": [...], \"indices\": [...]}");
  auto m = std::make_shared<TriangleMesh>();
  m->name = name;
  const auto& v = j["vertices"];
  if (!v.is_array()) throw std::runtime_error("field 'vertices': expected a list");
  if (!v.empty() && v[0].is_array()) {
    for (const auto& p : v) {
      if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() || !p[2].is_number() ||
          !fitsFloat(p[0].get<double>()) || !fitsFloat(p[1].get<double>()) || !fitsFloat(p[2].get<double>()))
        throw std::runtime_error("field 'vertices': each vertex is [x, y, z]");
      m->vertices.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
    }
  } else {
    if (v.size() % 3 != 0) throw std::runtime_error("field 'vertices': a flat list needs three numbers per vertex");
    for (size_t i = 0; i < v.size(); i += 3) {
      if (!v[i].is_number() || !v[i + 1].is_number() || !v[i + 2].is_number() || !fitsFloat(v[i].get<double>()) ||
          !fitsFloat(v[i + 1].get<double>()) || !fitsFloat(v[i + 2].get<double>()))
        throw std::runtime_error("field 'vertices': expected numbers");
      m->vertices.push_back({v[i].get<float>(), v[i + 1].get<float>(), v[i + 2].get<float>()});
    }
  }
  const auto& ix = j["indices"];
  if (!ix.is_array()) throw std::runtime_error("field 'indices': expected a list");
  for (const auto& i : ix) {
    if (!i.is_number_integer() || i.get<long long>() < 0)
      throw std::runtime_error("field 'indices': expected whole numbers from 0");
    m->indices.push_back(static_cast<uint32_t>(i.get<long long>()));
  }
  try {
    m->validate();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("field 'indices': ") + e.what());
  }
  return m;
}

std::shared_ptr<TriangleMesh> TriangleMesh::loadFromContent(const std::string& contentDir, const std::string& name) {
  if (!isAssetName(name)) throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
  std::ifstream in(contentDir + "/physics/meshes/" + name + ".json");
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return fromJson(ss.str(), name);
  } catch (const std::exception& e) {
    throw std::runtime_error("physics/meshes/" + name + ".json: " + e.what());
  }
}

}  // namespace moto
