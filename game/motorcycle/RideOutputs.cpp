/*
 * Reports the local player's bike and its rider as two JSON values, and records the bike as CSV
 * while a RideTrace is open. All of it reads the bike that fisicaandamoto::Owner holds and changes
 * nothing on it. The trace hooks a phase placed after the physics step, so each line holds
 * positions that physics has just produced. open() starts the hook, and close(), which the
 * destructor also calls, ends it.
 */
#include "game/motorcycle/RideOutputs.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/JsonWriter.h"
#include "engine/scene/World.h"
#include "game/motorcycle/SuspencaoMoto.h"
#include "game/motorcycle/fisicaandamoto.h"
#include "engine/anim/Rig.h"
#include "game/rider/aiaiacontrolador.h"
#include "game/rider/fazacrobacias.h"
#include "game/rider/mlkcaido.h"

namespace moto::game {

namespace {
// The ride trace records each fixed step's state once physics has stepped.
const Phase kStepRecordPhase = definePhase("StepRecord", Phase::PhysicsStep);

// Pitch, yaw, roll in (-180, 180].
Vector3 signedEuler(const Quaternion& q) {
  // Wrapped so that a small tilt either way stays near zero: 350 degrees comes out as -10.
  Vector3 e = q.eulerAngles();
  return {wrapAngle180(e.x), wrapAngle180(e.y), wrapAngle180(e.z)};
}
}  // namespace

void writeBikeReport(World& world, JsonWriter& w) {
  fisicaandamoto* bike = fisicaandamoto::Owner(world).get();
  if (!bike) {
    w.null();
    return;
  }
  Vector3 p = bike->transform().position();
  Vector3 e = signedEuler(bike->transform().rotation());
  w.beginObject();
  // A magnitude, so rolling backwards reads as a positive speed too.
  w.key("speed").value(bike->rb ? bike->rb->velocity().magnitude() : 0.0f);
  w.key("gear").value(bike->engineSettings.currentGear);
  w.key("gearRatio").value(bike->engineSettings.gearRatio);
  w.key("position").beginArray().value(p.x).value(p.y).value(p.z).endArray();
  w.key("euler").beginArray().value(e.x).value(e.y).value(e.z).endArray();
  w.key("isAirborne").value(bike->isAirborne);
  w.key("isOnWheelie").value(bike->isOnWheelie);
  w.key("stuntMode").value(bike->stuntMode);
  w.endObject();
}

namespace {

// A bone anywhere below `root`, by name.
Transform* bone(Transform& root, const std::string& name) {
  // Depth first, with the root itself included; where two bones share a name, the first one met
  // wins.
  if (root.gameObject().name() == name) return &root;
  for (Transform* c : root.children())
    if (Transform* t = bone(*c, name)) return t;
  return nullptr;
}

}  // namespace

void writeRiderReport(World& world, JsonWriter& w) {
  fisicaandamoto* bike = fisicaandamoto::Owner(world).get();
  aiaiacontrolador* rider = bike ? bike->gameObject().getComponentInChildren<aiaiacontrolador>(true) : nullptr;
  if (!rider) {
    w.null();
    return;
  }
  const mlkcaido* crash = bike->getComponent<mlkcaido>();
  const fazacrobacias* selector = bike->getComponent<fazacrobacias>();
  GameObject* ragdoll = crash ? crash->instantiatedRagdoll.get() : nullptr;
  w.beginObject();
  // A bike without the crash component reads as not dislodged and still ridden, and one without a
  // selector as maneuver -1.
  w.key("dislodged").value(crash && crash->dislodged.value());
  w.key("onBike").value(!crash || crash->onBike);
  w.key("ragdoll").value(ragdoll != nullptr);
  w.key("maneuver").value(selector ? selector->active.value() : -1);
  w.key("rigWeight").value(rider->rig ? rider->rig->weight() : 0.0f);
  // The body that is seen: the ragdoll while there is one, else the rider.
  Transform& body = ragdoll ? ragdoll->transform() : rider->transform();
  for (auto [key, name] : {std::pair{"hips", "mixamorig:Hips"}, {"head", "mixamorig:Head"},
                           {"leftFoot", "mixamorig:LeftFoot"}, {"rightFoot", "mixamorig:RightFoot"}}) {
    w.key(key);
    if (Transform* t = bone(body, name)) {
      Vector3 p = t->position();
      w.beginArray().value(p.x).value(p.y).value(p.z).endArray();
    } else {
      // A bone the body lacks still gets its key, with null, so the object has the same keys in
      // each report.
      w.null();
    }
  }
  w.endObject();
}

RideTrace::RideTrace(World& world) : world_(world) {}

RideTrace::~RideTrace() {
  // Nobody can receive the error here; a caller that must know about lost lines calls close()
  // first.
  std::string ignored;
  close(ignored);
}

bool RideTrace::open(const std::string& path, std::string& error) {
  if (!out_.open(path, error)) return false;
  // Written before the hook exists, so it is the first line. Its sixteen columns must keep the
  // order of the values in line().
  out_.write("t,x,y,z,speed,gear,gearRatio,pitch,yaw,roll,airborne,wheelie,fSuspensionElevation,rSuspensionAngle,dislodged,wheelieAngle\n");
  // After the physics step of each fixed step.
  hook_ = world_.addPhaseHook(kStepRecordPhase, "RideTrace", [this] { line(); });
  return true;
}

bool RideTrace::close(std::string& error) {
  // Zero means no hook, so the destructor's close after an explicit one has none to remove. The
  // hook goes before the stream closes, or line() could still write to it.
  if (hook_) world_.removePhaseHook(hook_);
  hook_ = 0;
  return out_.close(error);
}

void RideTrace::line() {
  fisicaandamoto* bike = fisicaandamoto::Owner(world_).get();
  // A step without a bike writes no line, so the times in the trace can have gaps.
  if (!bike || !bike->rb) return;
  Vector3 p = bike->transform().position();
  Vector3 e = signedEuler(bike->transform().rotation());
  const SuspencaoMoto* s = bike->getComponent<SuspencaoMoto>();
  const mlkcaido* c = bike->getComponent<mlkcaido>();
  char buf[1024];
  // A missing suspension or crash component writes zeros, which keeps the column count the same on
  // each line.
  int n = std::snprintf(buf, sizeof buf, "%.4f,%.4f,%.4f,%.4f,%.4f,%d,%.4f,%.3f,%.3f,%.3f,%d,%d,%.5f,%.4f,%d,%.3f\n",
                        world_.time().fixedTime(), p.x, p.y, p.z, bike->rb->velocity().magnitude(),
                        bike->engineSettings.currentGear, bike->engineSettings.gearRatio, e.x, e.y, e.z,
                        bike->isAirborne ? 1 : 0, bike->isOnWheelie ? 1 : 0, s ? s->fSuspensionElevation.value() : 0.0f,
                        s ? s->rSuspensionAngle.value() : 0.0f, c && c->dislodged.value() ? 1 : 0,
                        c ? c->wheelieAngle : 0.0f);
  // snprintf returns the length it wanted, not what fitted: a result of 1100 is cut to the 1023
  // characters the buffer holds, and a negative one, an error, writes nothing.
  if (n > 0) out_.write(std::string_view(buf, std::min(static_cast<size_t>(n), sizeof buf - 1)));
}

}  // namespace moto::game
