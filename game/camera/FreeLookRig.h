#pragma once
// An orbiting camera rig: while enabled it holds the camera on a circle around
// `follow`, at the middle orbit's height and radius, `heading` degrees round
// from behind the followed object. The workshop frames the bike's parts with it.
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

struct FreeLookOrbit {
  float height = 0;
  float radius = 2;
  void reflect(Fields& f) {
    f("height", height);
    f("radius", radius);
  }
};

class FreeLookRig : public Component {
 public:
  Ref<GameObject> follow;
  // Top, middle and bottom; only the middle one places the camera here.
  FreeLookOrbit topRig{1.5f, 2.5f}, middleRig{0.6f, 3}, bottomRig{0.1f, 2.5f};
  float heading = 0;
  // Turned by drags (garage orbit): degrees added on the next frame.
  float horizontalAxis = 0;
  // How fast the camera glides to a new framing (1/s).
  float damping = 6;

  void reflect(Fields& f) override;
  void onEnable() override;
  void lateUpdate() override;

  // Where the camera goes for the current framing.
  Vector3 wantedPosition() const;

 private:
  bool snap_ = true;
};

}  // namespace moto::game
