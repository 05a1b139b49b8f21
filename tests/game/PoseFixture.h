#pragma once
// Helpers for tests that pose the first bike by hand instead of riding it: the
// bodies are made kinematic so physics keeps the pose, the imposed roll keeps
// the pitch, and the input mapper stops writing the axes.
#include "RideFixture.h"
#include "engine/physics/Rigidbody.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/motorcycle/giradirecao.h"
#include "game/rider/mlkcaido.h"

namespace moto::posetest {

// Distance from the bike's origin back to the rear axle (Bike0's layout).
inline constexpr float kRearAxleBack = 0.7f;
inline constexpr float kWheelRadius = 0.33f;

inline void holdStill(game::fisicaandamoto& bike) {
  for (Rigidbody* body : bike.gameObject().getComponentsInChildren<Rigidbody>()) body->setIsKinematic(true);
  bike.airTimeSettings.freestyle = false;  // the step then keeps the pitch it finds
  if (auto* mapper = bike.getComponent<game::giradirecao>()) mapper->setEnabled(false);
  // Posing teleports the bike, which the crash test would take for a crash.
  if (auto* crash = bike.getComponent<game::mlkcaido>()) crash->setEnabled(false);
}

// Stands the bike on its rear wheel (resting on flat ground at y = 0, or `lift`
// metres above it) with the nose raised by `noseUp` degrees, heading +z.
inline void poseOnRearWheel(game::fisicaandamoto& bike, float noseUp, float lift = 0) {
  const Quaternion q = Quaternion::euler(-noseUp, 0, 0);
  const Vector3 rearAxle{0, kWheelRadius + lift, 0};
  bike.transform().setPositionAndRotation(rearAxle + q * Vector3{0, 0, kRearAxleBack}, q);
}

}  // namespace moto::posetest
