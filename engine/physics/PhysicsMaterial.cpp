#include "engine/physics/PhysicsMaterial.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetName.h"
#include "engine/core/Math.h"
#include "engine/physics/PhysicsInternal.h"

namespace moto {

namespace {


PhysicsMaterialCombine parseCombine(const nlohmann::json& j, const char* field) {
  if (!j.is_string()) throw std::runtime_error(std::string("field '") + field + "': expected a combine mode name");
  std::string s = j.get<std::string>();
  if (s == "Average") return PhysicsMaterialCombine::Average;
  if (s == "Minimum") return PhysicsMaterialCombine::Minimum;
  if (s == "Multiply") return PhysicsMaterialCombine::Multiply;
  if (s == "Maximum") return PhysicsMaterialCombine::Maximum;
  throw std::runtime_error(std::string("field '") + field + "': '" + s +
                           "' is not Average, Minimum, Multiply or Maximum");
}

}  // namespace

float PhysicsMaterial::combine(float a, float b, PhysicsMaterialCombine modeA, PhysicsMaterialCombine modeB) {
  switch (std::max(modeA, modeB)) {
    case PhysicsMaterialCombine::Average: return (a + b) * 0.5f;
    case PhysicsMaterialCombine::Minimum: return std::min(a, b);
    case PhysicsMaterialCombine::Multiply: return a * b;
    case PhysicsMaterialCombine::Maximum: return std::max(a, b);
  }
  return (a + b) * 0.5f;
}

const PhysicsMaterial& PhysicsMaterial::defaults() {
  static const PhysicsMaterial m;
  return m;
}

std::shared_ptr<PhysicsMaterial> PhysicsMaterial::fromJson(const std::string& text, const std::string& name) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("expected an object of fields");
  auto m = std::make_shared<PhysicsMaterial>();
  m->name = name;
  for (auto& item : j.items()) {
    // Named copies: a lambda may not capture structured bindings in every compiler.
    const std::string& key = item.key();
    const auto& value = item.value();
    auto number = [&](float& out) {
      if (!value.is_number() || !fitsFloat(value.get<double>()))
        throw std::runtime_error("field '" + key + "': expected a number");
      out = value.get<float>();
      if (out < 0) throw std::runtime_error("field '" + key + "': must not be negative");
    };
    if (key == "staticFriction") number(m->staticFriction);
    else if (key == "dynamicFriction") number(m->dynamicFriction);
    else if (key == "bounciness") number(m->bounciness);
    else if (key == "frictionCombine") m->frictionCombine = parseCombine(value, "frictionCombine");
    else if (key == "bounceCombine") m->bounceCombine = parseCombine(value, "bounceCombine");
    else throw std::runtime_error("field '" + key + "': unknown key");
  }
  return m;
}

std::shared_ptr<PhysicsMaterial> PhysicsMaterial::loadFromContent(const std::string& contentDir,
                                                                   const std::string& name) {
  if (!isAssetName(name))
    throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
  std::string path = contentDir + "/physics/" + name + ".json";
  std::ifstream in(path);
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return fromJson(ss.str(), name);
  } catch (const std::exception& e) {
    throw std::runtime_error("physics/" + name + ".json: " + e.what());
  }
}

}  // namespace moto
