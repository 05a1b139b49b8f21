/*
 * Loads physics materials from JSON and mixes the values of two touching surfaces. loadFromContent
 * checks the name and reads the file, then fromJson fills a new material through reflect, whose
 * field list also sets the limits.
 */
#include "engine/physics/PhysicsMaterial.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetName.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/Fields.h"

namespace moto {

namespace {

// Indexed by PhysicsMaterialCombine, so the order must match the enum; combineField casts in both
// directions.
const char* const kCombineNames[] = {"Average", "Minimum", "Multiply", "Maximum"};

// Files name the modes; the field goes through its name.
void combineField(Fields& f, const char* field, PhysicsMaterialCombine& mode) {
  std::string s = kCombineNames[static_cast<int>(mode)];
  f(field, s);
  if (!f.reading()) return;
  for (int i = 0; i < 4; ++i)
    if (s == kCombineNames[i]) {
      mode = static_cast<PhysicsMaterialCombine>(i);
      return;
    }
  // Reached only when no name matched; mode keeps its old value.
  f.fail(field, "'" + s + "' is not Average, Minimum, Multiply or Maximum");
}

}  // namespace

float PhysicsMaterial::combine(float a, float b, PhysicsMaterialCombine modeA, PhysicsMaterialCombine modeB) {
  // The enum's order is its precedence. With 0.5 and 0.8, Minimum against Multiply gives Multiply,
  // so 0.4; Average against Maximum gives 0.8.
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

void PhysicsMaterial::reflect(Fields& f) {
  f("staticFriction", staticFriction, field::range(0, 5));
  f("dynamicFriction", dynamicFriction, field::range(0, 5));
  f("bounciness", bounciness, field::range(0, 1));
  combineField(f, "frictionCombine", frictionCombine);
  combineField(f, "bounceCombine", bounceCombine);
}

std::shared_ptr<PhysicsMaterial> PhysicsMaterial::fromJson(const std::string& text, const std::string& name) {
  auto m = std::make_shared<PhysicsMaterial>();
  m->name = name;
  readAssetJson(text, "physics/" + name + ".json", name, [&](Fields& f) { m->reflect(f); });
  return m;
}

std::shared_ptr<PhysicsMaterial> PhysicsMaterial::loadFromContent(const std::string& contentDir,
                                                                   const std::string& name) {
  // Checked before the name becomes part of a path.
  if (!isAssetName(name))
    throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
  std::string path = contentDir + "/physics/" + name + ".json";
  std::ifstream in(path);
  // A file that cannot be opened gives null, while bad content throws from fromJson.
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  return fromJson(ss.str(), name);
}

}  // namespace moto
