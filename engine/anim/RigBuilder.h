#pragma once
// Runs rig layers on the skeleton below its object, after the animator: in the
// World's animation phases (Animators, then Rigs) every enabled RigBuilder first puts the bones its
// constraints drive back to the pose they had at start (so IK never feeds on
// its own last result), the animators then write their clips, and finally
// each layer's constraints run, in layer order. Content:
//   {"type": "RigBuilder", "layers": [{"rig": "Rider/Rig 1", "active": true}]}
// With no layers listed, every Rig below the object is a layer, in hierarchy order.
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace moto {

class Rig;
class Transform;

struct RigLayer {
  Ref<Rig> rig;
  bool active = true;
  void reflect(Fields& f);
};

class RigBuilder : public Component {
 public:
  std::vector<RigLayer> layers;

  // Back to the start pose for the driven bones (the Rigs phase calls this first).
  void restorePose();
  // Every active layer's constraints, in order.
  void evaluate();
  // Gathers layers and records the driven bones' pose again (after content changes).
  void build();

  void reflect(Fields& f) override;
  void start() override;
  void onEnable() override;
  void onDisable() override;

 private:
  struct Rest {
    Ref<GameObject> bone;
    Vector3 position;
    Quaternion rotation;
  };
  std::vector<Rest> rest_;
  bool built_ = false;
};

}  // namespace moto
