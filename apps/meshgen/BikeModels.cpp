#include "BikeModels.h"

#include <cmath>

#include "Shapes.h"

namespace meshgen {

namespace {

// Where the templates put the moving parts, from the bike's origin (between
// the axles, 0.33 m up): every part is made relative to its own object.
const Vector3 kFrontAxle{0, 0, 0.72f};
const Vector3 kHandles{0, 0.65f, 0.44f};
const Vector3 kSwingPivot{0, 0.07f, -0.22f};
const Vector3 kRearAxle{0, 0, -0.7f};
// The fork's rake: 25 degrees back from vertical.
const Vector3 kRake{0, 0.906f, -0.423f};

using Parts = std::map<std::string, std::shared_ptr<Mesh>>;

struct Look {
  std::string name;
  bool wire;        // spoked wheels (else cast)
  int knobs;        // tread blocks (0: road tyre)
  float tyreWidth;  // m
  float tyreHeight; // section height
  float forkTop;    // how far up the rake the fork's crown sits
};

Mesh& part(Parts& p, const std::string& name) {
  auto& m = p[name];
  if (!m) m = std::make_shared<Mesh>();
  return *m;
}

Vector3 rel(const Vector3& world, const Vector3& origin) { return world - origin; }

void wheels(Parts& p, const Look& l) {
  tyre(part(p, l.name + "Tyre"), 0.33f, l.tyreWidth, l.tyreHeight, l.knobs);
  rim(part(p, l.name + "Rim"), 0.33f - l.tyreHeight * 0.95f, l.tyreWidth * 0.7f, l.wire ? 24 : 5, l.wire, l.wire ? 0.12f : 0.15f);
}

// Two legs up the rake from the axle, the crown and the top clamp.
void fork(Parts& p, const Look& l, float legR, float gap) {
  Mesh& m = part(p, l.name + "Fork");
  for (float side : {-gap, gap}) {
    Vector3 base{side, 0, 0};
    tube(m, {base - kRake * 0.05f, base + kRake * 0.32f}, legR * 1.25f, 10);  // the slider
    tube(m, {base + kRake * 0.3f, base + kRake * l.forkTop}, legR, 10);       // the stanchion
  }
  for (float at : {l.forkTop - 0.04f, l.forkTop - 0.16f}) {
    Vector3 c = kRake * at;
    loft(m, {{c + Vector3{-gap - legR * 1.6f, 0, 0}, 0.02f, 0.035f, 3.0f, {0, 0, 1}, {0, 1, 0}},
             {c + Vector3{gap + legR * 1.6f, 0, 0}, 0.02f, 0.035f, 3.0f, {0, 0, 1}, {0, 1, 0}}}, 8);
  }
}

void swingArm(Parts& p, const Look& l, float width) {
  Mesh& m = part(p, l.name + "SwingArm");
  Vector3 axle = rel(kRearAxle, kSwingPivot);
  for (float side : {-width, width})
    loft(m, {{{side, 0, 0}, 0.025f, 0.045f, 3.0f, {1, 0, 0}, {0, 1, 0}},
             {Vector3{side, 0, 0} + Vector3{0, axle.y, axle.z}, 0.02f, 0.03f, 3.0f, {1, 0, 0}, {0, 1, 0}}}, 10);
  tube(m, {{-width, 0, 0}, {width, 0, 0}}, 0.03f, 10);  // the pivot
}

// Handlebar with risers and grips, from the Handles object.
void bars(Parts& p, const Look& l, float halfWidth, float rise, float sweep) {
  Mesh& m = part(p, l.name + "Bars");
  tube(m, {{-halfWidth, rise, -sweep}, {-halfWidth * 0.45f, rise, -0.02f}, {0, rise - 0.01f, 0},
           {halfWidth * 0.45f, rise, -0.02f}, {halfWidth, rise, -sweep}}, 0.012f, 8);
  for (float s : {-0.06f, 0.06f}) tube(m, {{s, -0.02f, 0}, {s, rise, 0}}, 0.015f, 8);
  tube(m, {{-halfWidth - 0.02f, rise, -sweep}, {-halfWidth + 0.11f, rise, -sweep + 0.01f}}, 0.018f, 8);
  part(p, l.name + "Grip");
  tube(part(p, l.name + "Grip"), {{-0.06f, 0, 0}, {0.06f, 0, 0}}, 0.019f, 10);
}


// ------------------------------------------------------- workshop pieces
// Each bike's alternatives for the workshop, made from the stock part's own
// shape so that they sit where it does: a bigger and a slimmer tank (the big
// one with a stripe for a second colour), a racing seat with its cowl and a
// touring seat with a backrest, a short can with its tip and a megaphone, a
// longer and a stubbier tail, a big lamp in its shell and twin lamps.

struct Stock {
  std::vector<Station> tank, seat, tail;
  std::vector<Vector3> header;  // the pipe from the engine to the can
  Vector3 canFrom, canTo;
  float canR;
  bool twinPipes;  // one pipe on each side (x mirrored)
  Vector3 lamp, lampDir;
  float lampR;
};

std::vector<Station> scaled(const std::vector<Station>& st, float w, float h, float dy = 0, float zScale = 1) {
  float mid = 0;
  for (const Station& s : st) mid += s.z / static_cast<float>(st.size());
  std::vector<Station> out;
  for (const Station& s : st) out.push_back({mid + (s.z - mid) * zScale, s.y + dy, s.w * w, s.h * h});
  return out;
}

// A pipe of radius r0 at `from` widening to r1 at `to`.
void cone(Mesh& m, Vector3 from, Vector3 to, float r0, float r1, int steps = 6) {
  const Vector3 dir = (to - from).normalized();
  Vector3 right = Vector3::cross({0, 1, 0}, dir).normalized();
  if (right.magnitude() < 0.5f) right = {1, 0, 0};
  const Vector3 up = Vector3::cross(dir, right);
  std::vector<Section> s;
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const float r = r0 + (r1 - r0) * t * t;
    s.push_back({from + (to - from) * t, r, r, 2.0f, right, up});
  }
  loft(m, s, 14);
}

void pipes(Mesh& m, const Stock& k, const std::vector<Vector3>& path, float r) {
  tube(m, path, r, 8);
  if (!k.twinPipes) return;
  std::vector<Vector3> other;
  for (Vector3 v : path) other.push_back({-v.x, v.y, v.z});
  tube(m, other, r, 8);
}

void workshopPieces(Parts& p, const std::string& bike, const Stock& k) {
  // Tanks.
  const std::vector<Station> big = scaled(k.tank, 1.2f, 1.25f, -0.01f);
  loftZ(part(p, bike + "TankBig"), big, 2.6f);
  std::vector<Station> stripe;
  for (const Station& s : big) stripe.push_back({s.z, s.y + s.h * 0.9f, s.w * 0.3f, s.h * 0.16f});
  loftZ(part(p, bike + "TankBigStripe"), stripe, 3.0f);
  loftZ(part(p, bike + "TankSlim"), scaled(k.tank, 0.72f, 0.9f, 0.0f, 0.9f), 2.2f);

  // Seats: the front two thirds and a cowl behind, or a thick bench with a backrest.
  std::vector<Station> racing(k.seat.begin(), k.seat.end());
  if (racing.size() > 2) racing.pop_back();
  loftZ(part(p, bike + "SeatRacing"), scaled(racing, 0.9f, 0.8f), 3.5f);
  const Station last = racing.back();
  loftZ(part(p, bike + "SeatRacingCowl"),
        {{last.z, last.y + 0.01f, last.w * 0.9f, last.h * 1.2f}, {last.z - 0.12f, last.y + 0.05f, last.w * 0.8f, last.h * 1.8f},
         {last.z - 0.24f, last.y + 0.03f, last.w * 0.45f, last.h}}, 2.6f);
  const std::vector<Station> bench = scaled(k.seat, 1.15f, 1.6f, 0.02f);
  loftZ(part(p, bike + "SeatTouring"), bench, 3.5f);
  const Station end = bench.back();
  block(part(p, bike + "SeatTouringBack"), {0, end.y + end.h + 0.12f, end.z - 0.02f}, end.w * 1.4f, 0.11f, 0.03f, -12);

  // Tails.
  loftZ(part(p, bike + "TailCowl"), scaled(k.tail, 1.15f, 1.3f, 0.01f, 1.1f), 3.0f);
  std::vector<Station> stub(k.tail.begin(), k.tail.end());
  if (stub.size() > 2) stub.pop_back();
  stub.back().w *= 0.8f;
  stub.back().h *= 0.8f;
  loftZ(part(p, bike + "TailStub"), stub, 3.0f);

  // Exhausts: the stock header, then a short can with a dark tip, or a megaphone.
  const Vector3 along = k.canTo - k.canFrom;
  Mesh& shorty = part(p, bike + "ExhaustShort");
  pipes(shorty, k, k.header, 0.024f);
  pipes(shorty, k, {k.canFrom, k.canFrom + along * 0.45f}, k.canR * 1.3f);
  pipes(part(p, bike + "ExhaustShortTip"), k, {k.canFrom + along * 0.44f, k.canFrom + along * 0.52f}, k.canR * 1.05f);
  Mesh& mega = part(p, bike + "ExhaustMega");
  pipes(mega, k, k.header, 0.024f);
  cone(mega, k.canFrom, k.canTo, k.canR * 0.6f, k.canR * 1.7f);
  if (k.twinPipes) cone(mega, {-k.canFrom.x, k.canFrom.y, k.canFrom.z}, {-k.canTo.x, k.canTo.y, k.canTo.z}, k.canR * 0.6f, k.canR * 1.7f);

  // Lights: a big lamp in a shell, or two small ones side by side.
  lamp(part(p, bike + "HeadlightBig"), k.lamp + k.lampDir * 0.01f, k.lampDir, k.lampR * 1.45f, 0.04f);
  cone(part(p, bike + "HeadlightBigShell"), k.lamp - k.lampDir * 0.09f, k.lamp + k.lampDir * 0.005f, k.lampR * 1.1f, k.lampR * 1.6f, 4);
  Mesh& twin = part(p, bike + "HeadlightTwin");
  for (float x : {-1.0f, 1.0f}) lamp(twin, k.lamp + Vector3{x * k.lampR * 0.85f, 0, 0}, k.lampDir, k.lampR * 0.72f, 0.04f);
}

// ---------------------------------------------------------------- street 600

// The first bike: a naked street 600 with an inline four, a red tank and tail
// over a black twin-spar frame, a round lamp on the bars, cast wheels and road
// tyres. Its seat, grips and pegs are where the rider's fit puts them (the
// hips at 0.70 m over z -0.18, the grips 0.30 m out under the bars' ends, the
// pegs 0.17 m out at 0.30 m).
void street(Parts& p) {
  const Look l{"Bike0", false, 0, 0.15f, 0.1f, 0.72f};
  wheels(p, l);
  fork(p, l, 0.024f, 0.1f);
  swingArm(p, l, 0.1f);
  {
    // A hugger over the rear tyre, on the swing arm (from its pivot).
    std::vector<Section> s;
    const Vector3 axle = rel(kRearAxle, kSwingPivot);
    for (int i = 0; i <= 8; ++i) {
      const float a = -0.3f + 1.5f * static_cast<float>(i) / 8.0f;  // radians from the top, towards the front
      const Vector3 radial{0, std::cos(a), std::sin(a)};
      s.push_back({axle + radial * 0.39f, 0.1f, 0.012f, 3.0f, {1, 0, 0}, radial});
    }
    loft(part(p, "Bike0RearHugger"), s, 10);
  }
  bars(p, l, 0.35f, 0.1f, 0.06f);
  // The brake caliper on the left leg, behind the disc.
  block(part(p, "Bike0Caliper"), {-0.1f, 0.09f, -0.1f}, 0.016f, 0.045f, 0.03f, -25);

  // Twin spars from the steering head round the engine to the swing-arm
  // pivot, a subframe under the seat, and the footpegs on their hangers.
  Mesh& frame = part(p, "Bike0Frame");
  const Vector3 head = kFrontAxle + kRake * 0.6f;
  for (float s : {-0.1f, 0.1f}) {
    tube(frame, {head + Vector3{s * 0.35f, -0.02f, 0}, {s, 0.5f, 0.26f}, {s, 0.44f, 0.0f}, {s * 0.95f, 0.3f, -0.16f}, {s * 0.9f, 0.1f, -0.22f}},
         0.03f, 10);
    tube(frame, {{s * 0.85f, 0.44f, -0.08f}, {s * 0.7f, 0.55f, -0.45f}, {s * 0.5f, 0.62f, -0.72f}}, 0.014f, 8);
    tube(frame, {{s * 0.9f, 0.24f, -0.19f}, {s * 0.7f, 0.5f, -0.42f}}, 0.012f, 8);
    tube(frame, {{s * 0.9f, 0.22f, -0.16f}, {s * 1.4f, 0.3f, -0.12f}}, 0.012f, 6);  // the hanger
    tube(frame, {{s * 1.4f, 0.3f, -0.12f}, {s * 2.0f, 0.3f, -0.12f}}, 0.014f, 8);   // the peg
  }
  tube(frame, {head - kRake * 0.08f, head + kRake * 0.07f}, 0.04f, 12);  // the steering head
  tube(frame, {{-0.09f, 0.12f, -0.22f}, {0.09f, 0.12f, -0.22f}}, 0.02f, 8);

  Stock k;
  // A tank swelling up ahead of the rider's knees.
  Mesh& tank = part(p, "Bike0Tank");
  k.tank = {{0.38f, 0.6f, 0.09f, 0.06f}, {0.26f, 0.68f, 0.15f, 0.1f}, {0.08f, 0.69f, 0.16f, 0.1f}, {-0.05f, 0.64f, 0.11f, 0.07f}};
  loftZ(tank, k.tank, 2.6f);
  // The rider's seat, a step, and the pillion pad.
  Mesh& seat = part(p, "Bike0Seat");
  k.seat = {{-0.05f, 0.61f, 0.1f, 0.03f}, {-0.18f, 0.62f, 0.14f, 0.04f}, {-0.38f, 0.63f, 0.12f, 0.04f}, {-0.56f, 0.68f, 0.08f, 0.035f}};
  loftZ(seat, k.seat, 3.5f);
  // A tail kicking up behind the seat over side panels that close the frame
  // in under it: from behind, the chase camera sees the bike's colour.
  Mesh& tail = part(p, "Bike0Tail");
  k.tail = {{-0.3f, 0.55f, 0.15f, 0.09f}, {-0.6f, 0.64f, 0.13f, 0.07f}, {-0.86f, 0.71f, 0.07f, 0.04f}};
  loftZ(tail, k.tail, 3.0f);
  for (float s : {-0.13f, 0.13f}) loftZ(tail, {{-0.08f, 0.47f, 0.015f, 0.06f}, {-0.28f, 0.46f, 0.02f, 0.1f}, {-0.5f, 0.52f, 0.015f, 0.07f}}, 3.0f, s);
  // Radiator shrouds beside the tank and a belly pan under the engine.
  Mesh& fairing = part(p, "Bike0Fairing");
  for (float s : {-0.17f, 0.17f})
    loftZ(fairing, {{0.36f, 0.46f, 0.015f, 0.08f}, {0.24f, 0.44f, 0.02f, 0.12f}, {0.1f, 0.45f, 0.015f, 0.07f}}, 3.0f, s);
  loftZ(fairing, {{0.26f, 0.02f, 0.08f, 0.03f}, {0.1f, -0.01f, 0.13f, 0.045f}, {-0.12f, 0.02f, 0.11f, 0.04f}}, 3.0f);
  // The inline four: crankcase, a cylinder bank leaning forward, its head.
  Mesh& engine = part(p, "Bike0Engine");
  loftZ(engine, {{0.2f, 0.16f, 0.12f, 0.1f}, {0.04f, 0.15f, 0.16f, 0.13f}, {-0.14f, 0.18f, 0.13f, 0.11f}}, 3.5f);
  block(engine, {0, 0.34f, 0.16f}, 0.15f, 0.09f, 0.075f, -22);
  block(engine, {0, 0.45f, 0.2f}, 0.14f, 0.035f, 0.08f, -22);
  tube(engine, {{-0.19f, 0.16f, 0.02f}, {0.19f, 0.16f, 0.02f}}, 0.075f, 16);  // the crank's covers
  // Four headers into one, under the engine, and a can up on the right.
  Mesh& exhaust = part(p, "Bike0Exhaust");
  for (float x : {-0.09f, -0.03f, 0.03f, 0.09f})
    tube(exhaust, {{x, 0.33f, 0.27f}, {x, 0.16f, 0.33f}, {x * 0.5f, 0.0f, 0.2f}, {0.04f, -0.03f, -0.04f}}, 0.017f, 8);
  k.header = {{0.04f, -0.03f, -0.04f}, {0.1f, -0.01f, -0.2f}, {0.14f, 0.04f, -0.32f}};
  k.canFrom = {0.14f, 0.04f, -0.32f};
  k.canTo = {0.19f, 0.22f, -0.72f};
  k.canR = 0.055f;
  k.twinPipes = false;
  tube(exhaust, k.header, 0.026f, 10);
  tube(exhaust, {k.canFrom, k.canTo}, k.canR, 14);
  tube(exhaust, {k.canTo - (k.canTo - k.canFrom).normalized() * 0.02f, k.canTo + (k.canTo - k.canFrom).normalized() * 0.015f}, k.canR * 0.6f, 10);
  // A round lamp under the bars.
  k.lamp = {0, -0.12f, 0.15f};
  k.lampDir = Vector3{0, 0.1f, 1}.normalized();
  k.lampR = 0.085f;
  lamp(part(p, "Bike0Headlight"), k.lamp, k.lampDir, k.lampR, 0.07f);
  lamp(part(p, "Bike0Taillight"), {0, 0.7f, -0.85f}, {0, 0.25f, -1}, 0.03f, 0.02f);
  workshopPieces(p, "Bike0", k);
  // The second colours of the street bike's pieces: the twin lamps' bracket,
  // the megaphone's band and a stripe along the race cowl.
  block(part(p, "Bike0HeadlightTwinBar"), k.lamp - k.lampDir * 0.05f + Vector3{0, -0.02f, 0}, k.lampR * 1.7f, 0.015f, 0.03f);
  {
    const Vector3 along = (k.canTo - k.canFrom).normalized();
    tube(part(p, "Bike0ExhaustMegaBand"), {k.canTo - along * 0.1f, k.canTo - along * 0.04f}, k.canR * 1.5f, 16);
  }
  {
    std::vector<Station> stripe;
    for (const Station& st : scaled(k.tail, 1.15f, 1.3f, 0.01f, 1.1f)) stripe.push_back({st.z, st.y + st.h * 0.92f, st.w * 0.35f, st.h * 0.14f});
    loftZ(part(p, "Bike0TailCowlStripe"), stripe, 3.0f);
  }

  // Front mudguards, from the front axle: the stock hugger, a short one, and
  // a tall motocross fender on the fork crown with its stripe.
  auto hugger = [&](Mesh& m, float from, float to, float r, float w) {
    std::vector<Section> s;
    for (int i = 0; i <= 8; ++i) {
      const float a = from + (to - from) * static_cast<float>(i) / 8.0f;  // radians round the wheel's top
      const Vector3 radial{0, std::cos(a), std::sin(a)};
      s.push_back({radial * r, w, 0.012f, 3.0f, {1, 0, 0}, radial});
    }
    loft(m, s, 10);
  };
  hugger(part(p, "Bike0FrontFender"), -0.7f, 1.4f, 0.385f, 0.085f);
  hugger(part(p, "Bike0FrontFenderShort"), -0.35f, 0.75f, 0.385f, 0.08f);
  for (bool stripe : {false, true}) {
    std::vector<Section> s;
    const Vector3 crown = kRake * 0.55f;
    for (int i = 0; i <= 6; ++i) {
      const float t = static_cast<float>(i) / 6.0f;
      const Vector3 c = crown + Vector3{0, 0.02f - 0.12f * t * t + (stripe ? 0.013f : 0.0f), 0.44f * t - 0.2f};
      s.push_back({c, stripe ? 0.022f : 0.08f - 0.02f * t, stripe ? 0.004f : 0.012f, 3.0f, {1, 0, 0}, {0, 1, 0}});
    }
    loft(part(p, stripe ? "Bike0FrontFenderCrossStripe" : "Bike0FrontFenderCross"), s, 10);
  }
}

// ---------------------------------------------------------------- trail 250

void trail(Parts& p) {
  const Look l{"Bike1", true, 14, 0.11f, 0.085f, 0.78f};
  wheels(p, l);
  fork(p, l, 0.022f, 0.085f);
  swingArm(p, l, 0.075f);
  bars(p, l, 0.39f, 0.11f, 0.05f);
  // A slim cradle frame from the head down under the engine and up to the seat.
  Mesh& frame = part(p, "Bike1Frame");
  const Vector3 head = kFrontAxle + kRake * 0.6f;
  for (float s : {-0.06f, 0.06f}) {
    tube(frame, {head, {s, 0.5f, 0.12f}, {s, 0.1f, 0.05f}, {s, 0.02f, -0.2f}, {s, 0.22f, -0.3f}, {s, 0.52f, -0.34f}, {s, 0.6f, -0.7f}}, 0.016f, 8);
  }
  tube(frame, {head, head + Vector3{0, -0.05f, -0.42f}, {0, 0.52f, -0.3f}}, 0.02f, 8);
  tube(frame, {head - kRake * 0.08f, head + kRake * 0.06f}, 0.035f, 10);  // the steering head
  // Small tank with side shrouds.
  Stock k;
  Mesh& tank = part(p, "Bike1Tank");
  k.tank = {{0.32f, 0.50f, 0.08f, 0.07f}, {0.2f, 0.56f, 0.13f, 0.1f}, {0.0f, 0.57f, 0.14f, 0.1f}, {-0.16f, 0.55f, 0.1f, 0.07f}};
  loftZ(tank, k.tank, 2.6f);
  loftZ(tank, {{0.34f, 0.48f, 0.02f, 0.1f}, {0.18f, 0.44f, 0.02f, 0.14f}, {0.0f, 0.44f, 0.02f, 0.1f}}, 3.0f, 0.16f);
  loftZ(tank, {{0.34f, 0.48f, 0.02f, 0.1f}, {0.18f, 0.44f, 0.02f, 0.14f}, {0.0f, 0.44f, 0.02f, 0.1f}}, 3.0f, -0.16f);
  // A long flat seat over a tall tail with its side panels.
  Mesh& seat = part(p, "Bike1Seat");
  k.seat = {{0.05f, 0.62f, 0.07f, 0.035f}, {-0.2f, 0.64f, 0.12f, 0.04f}, {-0.55f, 0.66f, 0.1f, 0.035f}, {-0.72f, 0.66f, 0.06f, 0.025f}};
  loftZ(seat, k.seat, 3.5f);
  Mesh& tail = part(p, "Bike1Tail");
  k.tail = {{-0.25f, 0.52f, 0.14f, 0.08f}, {-0.55f, 0.58f, 0.11f, 0.06f}, {-0.85f, 0.62f, 0.05f, 0.03f}};
  loftZ(tail, k.tail, 3.0f);
  // A high front fender on the fork crown and a number board under the bars.
  Mesh& fender = part(p, "Bike1FrontFender");
  {
    std::vector<Section> s;
    Vector3 crown = kRake * 0.52f;
    for (int i = 0; i <= 6; ++i) {
      float t = static_cast<float>(i) / 6.0f;
      Vector3 c = crown + Vector3{0, 0.02f - 0.12f * t * t, 0.42f * t - 0.18f};
      s.push_back({c, 0.075f - 0.02f * t, 0.012f, 3.0f, {1, 0, 0}, {0, 1, 0}});
    }
    loft(fender, s, 10);
  }
  Mesh& plate = part(p, "Bike1Fairing");
  loft(plate, {{rel(kFrontAxle + kRake * 0.66f, {0, 0, 0}) + Vector3{0, 0, 0.06f}, 0.12f, 0.13f, 4.0f, {1, 0, 0}, kRake},
               {rel(kFrontAxle + kRake * 0.66f, {0, 0, 0}) + Vector3{0, 0, 0.075f}, 0.11f, 0.12f, 4.0f, {1, 0, 0}, kRake}}, 16);
  // A single engine with its cylinder.
  Mesh& engine = part(p, "Bike1Engine");
  loftZ(engine, {{0.16f, 0.2f, 0.07f, 0.12f}, {0.0f, 0.18f, 0.1f, 0.14f}, {-0.16f, 0.16f, 0.09f, 0.11f}}, 3.5f);
  tube(engine, {{0, 0.3f, 0.08f}, {0, 0.46f, 0.14f}}, 0.06f, 12);
  // A high pipe on the right, up under the side panel.
  Mesh& exhaust = part(p, "Bike1Exhaust");
  k.header = {{0.02f, 0.38f, 0.14f}, {0.08f, 0.34f, 0.26f}, {0.12f, 0.2f, 0.18f}, {0.14f, 0.28f, -0.1f}, {0.15f, 0.45f, -0.35f}};
  k.canFrom = {0.15f, 0.46f, -0.34f};
  k.canTo = {0.16f, 0.54f, -0.66f};
  k.canR = 0.045f;
  k.twinPipes = false;
  tube(exhaust, k.header, 0.024f, 10);
  tube(exhaust, {k.canFrom, k.canTo}, k.canR, 12);
  k.lamp = {0, -0.02f, 0.2f};
  k.lampDir = {0, 0, 1};
  k.lampR = 0.045f;
  lamp(part(p, "Bike1Headlight"), k.lamp, k.lampDir, k.lampR, 0.04f);
  lamp(part(p, "Bike1Taillight"), {0, 0.6f, -0.88f}, {0, 0, -1}, 0.03f, 0.02f);
  workshopPieces(p, "Bike1", k);
}

// ---------------------------------------------------------------- tourer 1200

void tourer(Parts& p) {
  const Look l{"Bike2", false, 0, 0.16f, 0.11f, 0.7f};
  wheels(p, l);
  fork(p, l, 0.027f, 0.1f);
  swingArm(p, l, 0.1f);
  bars(p, l, 0.34f, 0.06f, 0.12f);
  Mesh& frame = part(p, "Bike2Frame");
  const Vector3 head = kFrontAxle + kRake * 0.6f;
  for (float s : {-0.1f, 0.1f}) tube(frame, {head + Vector3{s * 0.4f, 0, 0}, {s, 0.52f, 0.1f}, {s, 0.42f, -0.22f}, {s * 0.8f, 0.5f, -0.6f}}, 0.022f, 8);
  tube(frame, {head - kRake * 0.08f, head + kRake * 0.06f}, 0.04f, 10);
  // A broad tank.
  Stock k;
  Mesh& tank = part(p, "Bike2Tank");
  k.tank = {{0.34f, 0.52f, 0.12f, 0.07f}, {0.2f, 0.6f, 0.19f, 0.11f}, {0.0f, 0.6f, 0.2f, 0.11f}, {-0.14f, 0.56f, 0.15f, 0.08f}};
  loftZ(tank, k.tank, 2.4f);
  // Two-level seat: rider and passenger.
  Mesh& seat = part(p, "Bike2Seat");
  loftZ(seat, {{-0.12f, 0.57f, 0.15f, 0.045f}, {-0.3f, 0.56f, 0.19f, 0.05f}, {-0.42f, 0.58f, 0.17f, 0.05f}});
  loftZ(seat, {{-0.46f, 0.64f, 0.16f, 0.05f}, {-0.66f, 0.65f, 0.17f, 0.05f}, {-0.8f, 0.66f, 0.12f, 0.04f}});
  k.seat = {{-0.12f, 0.57f, 0.15f, 0.045f}, {-0.3f, 0.56f, 0.19f, 0.05f}, {-0.5f, 0.62f, 0.17f, 0.05f}, {-0.8f, 0.66f, 0.12f, 0.04f}};
  // Tail with a top case, and side cases.
  Mesh& tail = part(p, "Bike2Tail");
  k.tail = {{-0.3f, 0.46f, 0.17f, 0.08f}, {-0.7f, 0.55f, 0.15f, 0.07f}, {-0.95f, 0.6f, 0.1f, 0.05f}};
  loftZ(tail, k.tail, 3.0f);
  Mesh& cases = part(p, "Bike2Cases");
  for (float s : {-0.27f, 0.27f}) loftZ(cases, {{-0.5f, 0.4f, 0.08f, 0.13f}, {-0.7f, 0.42f, 0.1f, 0.15f}, {-0.95f, 0.42f, 0.09f, 0.13f}}, 4.0f, s);
  loftZ(cases, {{-0.85f, 0.86f, 0.16f, 0.11f}, {-1.02f, 0.87f, 0.17f, 0.12f}, {-1.18f, 0.86f, 0.14f, 0.1f}}, 4.0f);
  // A full fairing round the head, and a windscreen.
  Mesh& fairing = part(p, "Bike2Fairing");
  loftZ(fairing, {{0.78f, 0.5f, 0.1f, 0.1f}, {0.66f, 0.52f, 0.26f, 0.2f}, {0.46f, 0.5f, 0.3f, 0.24f}, {0.3f, 0.42f, 0.26f, 0.2f}}, 2.6f);
  Mesh& screen = part(p, "Bike2Screen");
  loft(screen, {{{0, 0.74f, 0.64f}, 0.22f, 0.005f, 3.0f, {1, 0, 0}, {0, 0.5f, 0.866f}},
                {{0, 0.94f, 0.56f}, 0.2f, 0.005f, 3.0f, {1, 0, 0}, {0, 0.5f, 0.866f}}}, 8);
  Mesh& fender = part(p, "Bike2FrontFender");
  {
    std::vector<Section> s;
    for (int i = 0; i <= 8; ++i) {
      float a = -0.6f + 2.3f * static_cast<float>(i) / 8.0f;  // radians round the wheel's top
      Vector3 radial{0, std::cos(a), std::sin(a)};
      s.push_back({radial * 0.39f, 0.1f, 0.012f, 3.0f, {1, 0, 0}, radial});
    }
    loft(fender, s, 10);
  }
  // A flat twin: cylinders out to the sides.
  Mesh& engine = part(p, "Bike2Engine");
  loftZ(engine, {{0.18f, 0.2f, 0.12f, 0.13f}, {0.0f, 0.2f, 0.15f, 0.15f}, {-0.2f, 0.22f, 0.13f, 0.13f}}, 3.5f);
  tube(engine, {{-0.34f, 0.24f, 0.1f}, {0.34f, 0.24f, 0.1f}}, 0.07f, 14);
  // Two silencers under the cases.
  Mesh& exhaust = part(p, "Bike2Exhaust");
  for (float s : {-0.2f, 0.2f}) {
    tube(exhaust, {{s * 1.3f, 0.22f, 0.14f}, {s, 0.06f, 0.0f}, {s, 0.1f, -0.35f}}, 0.025f, 8);
    tube(exhaust, {{s, 0.1f, -0.35f}, {s * 1.05f, 0.2f, -0.85f}}, 0.055f, 12);
  }
  k.header = {{0.26f, 0.22f, 0.14f}, {0.2f, 0.06f, 0.0f}, {0.2f, 0.1f, -0.35f}};
  k.canFrom = {0.2f, 0.1f, -0.35f};
  k.canTo = {0.21f, 0.2f, -0.85f};
  k.canR = 0.055f;
  k.twinPipes = true;
  k.lamp = {0, -0.1f, 0.34f};
  k.lampDir = Vector3{0, 0.2f, 1}.normalized();
  k.lampR = 0.08f;
  lamp(part(p, "Bike2Headlight"), {0, -0.1f, 0.34f}, {0, 0.2f, 1}, 0.08f, 0.04f);
  workshopPieces(p, "Bike2", k);
  Mesh& tl = part(p, "Bike2Taillight");
  block(tl, {0, 0.6f, -1.0f}, 0.09f, 0.02f, 0.015f);
}

// ---------------------------------------------------------------- patrol 900

void patrol(Parts& p) {
  const Look l{"Bike3", false, 0, 0.14f, 0.1f, 0.72f};
  wheels(p, l);
  fork(p, l, 0.026f, 0.095f);
  swingArm(p, l, 0.09f);
  bars(p, l, 0.36f, 0.07f, 0.08f);
  Mesh& frame = part(p, "Bike3Frame");
  const Vector3 head = kFrontAxle + kRake * 0.6f;
  for (float s : {-0.11f, 0.11f}) tube(frame, {head + Vector3{s * 0.4f, 0, 0}, {s, 0.48f, 0.12f}, {s, 0.3f, -0.2f}, {s * 0.7f, 0.52f, -0.62f}}, 0.024f, 8);
  tube(frame, {head - kRake * 0.08f, head + kRake * 0.06f}, 0.04f, 10);
  Stock k;
  Mesh& tank = part(p, "Bike3Tank");
  k.tank = {{0.34f, 0.52f, 0.11f, 0.07f}, {0.18f, 0.59f, 0.17f, 0.1f}, {-0.02f, 0.58f, 0.17f, 0.1f}, {-0.15f, 0.54f, 0.12f, 0.07f}};
  loftZ(tank, k.tank, 2.5f);
  Mesh& seat = part(p, "Bike3Seat");
  k.seat = {{-0.12f, 0.56f, 0.14f, 0.045f}, {-0.32f, 0.57f, 0.17f, 0.05f}, {-0.5f, 0.6f, 0.13f, 0.045f}};
  loftZ(seat, k.seat);
  Mesh& tail = part(p, "Bike3Tail");
  k.tail = {{-0.32f, 0.48f, 0.15f, 0.08f}, {-0.7f, 0.55f, 0.13f, 0.06f}, {-0.92f, 0.58f, 0.08f, 0.04f}};
  loftZ(tail, k.tail, 3.0f);
  // Radio boxes as side cases, and the light bar on a rack behind the seat.
  Mesh& cases = part(p, "Bike3Cases");
  for (float s : {-0.25f, 0.25f}) loftZ(cases, {{-0.52f, 0.42f, 0.07f, 0.12f}, {-0.7f, 0.43f, 0.09f, 0.13f}, {-0.92f, 0.42f, 0.08f, 0.12f}}, 4.0f, s);
  tube(cases, {{-0.12f, 0.6f, -0.62f}, {-0.12f, 0.95f, -0.7f}}, 0.012f, 6);
  tube(cases, {{0.12f, 0.6f, -0.62f}, {0.12f, 0.95f, -0.7f}}, 0.012f, 6);
  tube(cases, {{-0.14f, 0.95f, -0.7f}, {0.14f, 0.95f, -0.7f}}, 0.014f, 6);
  block(part(p, "Bike3LightRed"), {-0.08f, 1.0f, -0.7f}, 0.06f, 0.04f, 0.04f);
  block(part(p, "Bike3LightBlue"), {0.08f, 1.0f, -0.7f}, 0.06f, 0.04f, 0.04f);
  // Front flashers beside the headlight.
  block(part(p, "Bike3LightRed"), {-0.2f, 0.46f, 0.66f}, 0.03f, 0.02f, 0.02f);
  block(part(p, "Bike3LightBlue"), {0.2f, 0.46f, 0.66f}, 0.03f, 0.02f, 0.02f);
  Mesh& fairing = part(p, "Bike3Fairing");
  loftZ(fairing, {{0.74f, 0.5f, 0.08f, 0.08f}, {0.62f, 0.52f, 0.22f, 0.17f}, {0.44f, 0.5f, 0.25f, 0.2f}, {0.32f, 0.42f, 0.22f, 0.16f}}, 2.6f);
  Mesh& screen = part(p, "Bike3Screen");
  loft(screen, {{{0, 0.7f, 0.6f}, 0.19f, 0.005f, 3.0f, {1, 0, 0}, {0, 0.45f, 0.89f}},
                {{0, 0.86f, 0.53f}, 0.17f, 0.005f, 3.0f, {1, 0, 0}, {0, 0.45f, 0.89f}}}, 8);
  Mesh& fender = part(p, "Bike3FrontFender");
  {
    std::vector<Section> s;
    for (int i = 0; i <= 8; ++i) {
      float a = -0.5f + 2.1f * static_cast<float>(i) / 8.0f;
      Vector3 radial{0, std::cos(a), std::sin(a)};
      s.push_back({radial * 0.38f, 0.085f, 0.012f, 3.0f, {1, 0, 0}, radial});
    }
    loft(fender, s, 10);
  }
  Mesh& engine = part(p, "Bike3Engine");
  loftZ(engine, {{0.18f, 0.2f, 0.11f, 0.13f}, {0.0f, 0.2f, 0.14f, 0.15f}, {-0.18f, 0.2f, 0.12f, 0.12f}}, 3.5f);
  for (float s : {-0.07f, 0.07f}) tube(engine, {{s, 0.3f, 0.1f}, {s * 1.6f, 0.46f, 0.2f}}, 0.06f, 12);
  Mesh& exhaust = part(p, "Bike3Exhaust");
  tube(exhaust, {{0.0f, 0.3f, 0.24f}, {0.1f, 0.08f, 0.12f}, {0.16f, 0.08f, -0.3f}}, 0.026f, 8);
  tube(exhaust, {{0.16f, 0.08f, -0.3f}, {0.18f, 0.22f, -0.78f}}, 0.05f, 12);
  k.header = {{0.0f, 0.3f, 0.24f}, {0.1f, 0.08f, 0.12f}, {0.16f, 0.08f, -0.3f}};
  k.canFrom = {0.16f, 0.08f, -0.3f};
  k.canTo = {0.18f, 0.22f, -0.78f};
  k.canR = 0.05f;
  k.twinPipes = false;
  k.lamp = {0, -0.1f, 0.32f};
  k.lampDir = Vector3{0, 0.2f, 1}.normalized();
  k.lampR = 0.075f;
  lamp(part(p, "Bike3Headlight"), {0, -0.1f, 0.32f}, {0, 0.2f, 1}, 0.075f, 0.04f);
  workshopPieces(p, "Bike3", k);
  lamp(part(p, "Bike3Taillight"), {0, 0.58f, -0.94f}, {0, 0, -1}, 0.035f, 0.02f);
}

}  // namespace

std::map<std::string, std::shared_ptr<Mesh>> bikeParts() {
  Parts p;
  street(p);
  trail(p);
  tourer(p);
  patrol(p);
  for (auto& [name, m] : p) {
    m->normals.clear();
    m->uvs.clear();
    m->name = name;
    m->markChanged();
    check(*m, name.c_str());
  }
  return p;
}

}  // namespace meshgen
