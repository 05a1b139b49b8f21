#pragma once
// An orbiting camera rig: while enabled it holds the camera on a circle around
// `follow`, at the middle orbit's height and radius, `heading` degrees round
// from behind the followed object. The workshop frames the bike's parts with it.
#include "engine/scene/Component.h"
#include "engine/render/Bounds.h"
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
  // The part of the screen the framing is for, as fractions of its width: its
  // centre and its width (panels over the rest). The followed point is shown
  // at that centre. 0.5 and 1: the whole screen.
  float viewCentre = 0.5f;
  float viewWidth = 1.0f;
  // While set, the orbit is pulled out along its own direction (never pushed
  // in) as far as keeps this box in that part of the screen.
  bool keepInView = false;
  Bounds inView;

  void reflect(Fields& f) override;
  void onEnable() override;
  void lateUpdate() override;

  // Where the camera goes for the current framing.
  Vector3 wantedPosition() const;
  // How much farther out than the middle orbit the camera stands (1, or more
  // to keep `inView` in view), and how far it pitches (degrees, + nose down)
  // to centre the box's height on the screen.
  struct Framing {
    float scale = 1;
    float pitch = 0;
  };
  Framing framing() const;
  float distanceScale() const;
  // The camera's turn for a position: towards the followed point, then aside
  // so that the point shows at viewCentre.
  Quaternion lookFrom(const Vector3& position) const;

 private:
  bool snap_ = true;
};

}  // namespace moto::game
