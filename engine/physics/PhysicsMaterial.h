#pragma once
// Surface properties shared by every collider that names the material. Edits
// take effect on the next physics step: contacts read the fields each step.
//
// Asset files: content/physics/<Name>.json
//   {"staticFriction": 0.6, "dynamicFriction": 0.6, "bounciness": 0,
//    "frictionCombine": "Average", "bounceCombine": "Average"}
// Combine modes are "Average", "Minimum", "Multiply", "Maximum". Frictions are
// 0 to 5, bounciness 0 to 1; anything else is a content error.
//
// How two materials meet (per contact point, every step):
//   - Of the two combine modes the one listed later above wins (Maximum beats
//     Multiply beats Minimum beats Average), the rule the common engines use.
//   - Static friction applies while the surfaces at that point slide slower than
//     PhysicsWorld::staticSlipSpeed() (a rolling wheel), dynamic friction once they
//     slide faster. Each is combined from the two materials' own values.
//   - A collider without a material uses the default (0.6, 0.6, 0, Average).
#include <memory>
#include <string>

namespace moto {

class Fields;

enum class PhysicsMaterialCombine { Average, Minimum, Multiply, Maximum };

class PhysicsMaterial {
 public:
  PhysicsMaterial() = default;
  PhysicsMaterial(float staticFriction_, float dynamicFriction_, float bounciness_ = 0)
      : staticFriction(staticFriction_), dynamicFriction(dynamicFriction_), bounciness(bounciness_) {}

  std::string name;
  float staticFriction = 0.6f;
  float dynamicFriction = 0.6f;
  float bounciness = 0.0f;  // 0: no bounce, 1: keeps all of its approach speed
  PhysicsMaterialCombine frictionCombine = PhysicsMaterialCombine::Average;
  PhysicsMaterialCombine bounceCombine = PhysicsMaterialCombine::Average;

  // Combines two values by the winning mode of the two.
  static float combine(float a, float b, PhysicsMaterialCombine modeA, PhysicsMaterialCombine modeB);
  // The material every collider without one uses.
  static const PhysicsMaterial& defaults();

  void reflect(Fields& f);

  // Reads a material from JSON text; throws ContentError naming the file
  // (physics/<name>.json), the material and the field.
  static std::shared_ptr<PhysicsMaterial> fromJson(const std::string& text, const std::string& name);
  // Reads <dir>/physics/<name>.json; null when there is no such file; throws on
  // a bad file or a name that is not a plain file name.
  static std::shared_ptr<PhysicsMaterial> loadFromContent(const std::string& contentDir, const std::string& name);
};

}  // namespace moto
