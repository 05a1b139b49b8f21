/*
 * Feeds the cameras and the on-screen display from the state of the local player's bike, touches
 * and the clock. The bike is looked up through fisicaandamoto::Owner during the frame updates as
 * well as at start, because it can appear late. The target chooser only writes filmagens->target
 * and the garage drag only writes the float behind GarageOrbit's pointer, so moving those cameras
 * is left to whoever reads the values.
 */
#include "game/camera/CameraHud.h"

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/RenderSettings.h"
#include "engine/scene/World.h"
#include "game/camera/filmagens.h"
#include "game/rider/mlkcaido.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "game/ui/TextDisplay.h"

namespace moto::game {

// ------------------------------------------------------------ camera switch

void mudancasfilmadora::reflect(Fields& f) {
  f("camera1", camera1);
  f("camera2", camera2);
  f("capacete", capacete);
  f("cameraOffWheelieOffset", cameraOffWheelieOffset);
}

void mudancasfilmadora::start() {
  // The main camera is looked up before camera2 is switched off, and only when the scene names no
  // camera1.
  if (!camera1) camera1 = Camera::main(world());
  if (camera1) camera1->gameObject().setActive(true);
  if (camera2) camera2->gameObject().setActive(false);
  mt = fisicaandamoto::Owner(world());
  if (capacete) capacete->setActive(isCamera1Active);
}

void mudancasfilmadora::SwitchCamera() {
  // One flag decides all three objects: camera1 and capacete are active together, camera2 is
  // active when they are not.
  isCamera1Active = !isCamera1Active;
  if (camera1) camera1->gameObject().setActive(isCamera1Active);
  if (camera2) camera2->gameObject().setActive(!isCamera1Active);
  if (capacete) capacete->setActive(isCamera1Active);
}

void mudancasfilmadora::update() {
  // The tilt is worked out even while camera2 is switched off, so it is already current when the
  // player switches to it.
  if (!camera2) return;
  float a = cameraOffWheelieOffset.x;
  fisicaandamoto* owner = fisicaandamoto::Owner(world()).get();
  if (owner && owner->isOnWheelie) {
    Vector3 fwd = owner->transform().forward();
    // The bike's heading with pitch and roll removed; the angle between it and the real forward is
    // how far the nose is off level. Near-zero vectors have no angle and count as 0.
    Vector3 flat = Quaternion::euler(0, owner->transform().eulerAngles().y, 0) * Vector3::forward();
    float angle = fwd.sqrMagnitude() * flat.sqrMagnitude() < 1e-15f ? 0.0f : Vector3::angle(fwd, flat);
    // With the default offset of 10, a nose 30 degrees up gives 30 - 20 + 10 = 20, and 20 degrees
    // up gives 10, the same as when riding normally.
    a = angle - 20.0f + cameraOffWheelieOffset.x;
  }
  // The turn covers five times the frame time of what remains, so a 0.02 s frame closes a tenth of
  // the gap.
  Transform& t = camera2->transform();
  // Unclamped on purpose: a frame longer than 0.2 s may overshoot.
  t.setLocalRotation(Quaternion::lerpUnclamped(t.localRotation(), Quaternion::euler(a, 0, 0),
                                               world().time().deltaTime() * 5.0f));
}

// ------------------------------------------------------------ target chooser

void quantidadefps::reflect(Fields& f) {
  f("target", target);
  f("externalCharacter", externalCharacter);
}

void quantidadefps::start() {
  filmagens = world().findObjectOfType<game::filmagens>();
  motoStatus = world().findObjectOfType<game::mlkcaido>();
}

void quantidadefps::lateUpdate() {
  if (!filmagens) return;
  // Once externalCharacter is set it takes precedence over the bike: while it is inactive the
  // previous target simply stays.
  if (externalCharacter) {
    if (!externalCharacter->activeInHierarchy()) return;
    filmagens->target = externalCharacter;
    return;
  }
  // The bike may be spawned after this started: then the local player's crash component is meant.
  if (!motoStatus)
    if (fisicaandamoto* mine = fisicaandamoto::Owner(world()).get()) motoStatus = mine->getComponent<game::mlkcaido>();
  // After a crash the ragdoll is followed by its hips bone. If that bone isn't found the target is
  // left alone, and if there is no ragdoll yet the bike below is used.
  if (game::mlkcaido* m = motoStatus.get(); m && m->dislodged.value())
    if (GameObject* r = m->instantiatedRagdoll.get()) {
      if (Transform* hips = r->transform().root()->find("mixamorig:Hips")) filmagens->target = &hips->gameObject();
      return;
    }
  // A spawned bike can't be named in the scene's file: the local player's is meant.
  if (!target)
    if (fisicaandamoto* mine = fisicaandamoto::Owner(world()).get()) target = &mine->gameObject();
  // The root is followed, so target may name a part deep inside the bike.
  if (target) filmagens->target = &target->transform().root()->gameObject();
  else if (fisicaandamoto* owner = fisicaandamoto::Owner(world()).get()) filmagens->target = &owner->gameObject();
}

// ------------------------------------------------------------ garage orbit

void dagraocamera2::fixedUpdate() {
  Input& in = world().get<Input>();
  if (in.touchCount() == 0) {
    // Forgetting the position stops the next touch from being measured as a jump from where the
    // last finger lifted.
    lastX.reset();
    return;
  }
  const float x = in.touch(0).position.x;
  const int third = world().get<Screen>().width / 3;
  // Only the middle third counts: on a screen 1200 wide, x from 400 to 800. Outside it lastX is
  // kept, so a finger coming back is measured from its last point inside.
  if (x < static_cast<float>(third) || x > static_cast<float>(2 * third)) return;
  GarageOrbit& orbit = world().get<GarageOrbit>();
  // The first step of a touch only records its position. After that a drag of 10 pixels writes 3,
  // replacing the value rather than adding to it.
  if (lastX && orbit.horizontalAxis) *orbit.horizontalAxis = (x - *lastX) * 0.3f;
  lastX = x;
}

// ------------------------------------------------------------ speedometer

void VelocimetroDigital::reflect(Fields& f) {
  f("textoVelocidade", textoVelocidade);
  f("rb", rb);
  f("SAIR", SAIR);
}

std::string VelocimetroDigital::reading(float metresPerSecond) {
  // The factor turns metres per second into km/h: 10 reads as 36.
  return std::to_string(roundHalfEvenToInt(metresPerSecond * 3.6f));
}

void VelocimetroDigital::update() {
  if (!rb) {
    // A spawned bike is not known to the HUD's file: follow the local player's.
    if (fisicaandamoto* owner = fisicaandamoto::Owner(world()).get()) rb = owner->rb;
    if (!rb) return;
  }
  float speed = rb->velocity().magnitude();
  setDisplayedText(textoVelocidade.get(), reading(speed));
  // SAIR is offered only at or below 2.5 m/s, which is 9 km/h.
  if (SAIR) SAIR->setActive(speed <= 2.5f);
}

// ------------------------------------------------------------ visibility follower

void AtivarVelo::reflect(Fields& f) {
  f("objetoAtivador", objetoAtivador);
  f("objetoAtivado", objetoAtivado);
}

void AtivarVelo::update() {
  if (objetoAtivador && objetoAtivado) objetoAtivado->setActive(objetoAtivador->activeSelf());
}

// ------------------------------------------------------------ sky

void MoveSkyx::reflect(Fields& f) {
  f("speed", speed);
  f("propertyName", propertyName);
}

void MoveSkyx::update() {
  // The value comes from the clock and not from a running sum, so at speed 0.5 a frame time of 10
  // gives 5 whatever the frame rate.
  if (auto& sky = world().get<RenderSettings>().skybox)
    sky->setFloat(propertyName, static_cast<float>(world().time().frameTime()) * speed);
}

}  // namespace moto::game
