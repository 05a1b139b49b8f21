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
  Mesh& tank = part(p, "Bike1Tank");
  loftZ(tank, {{0.32f, 0.50f, 0.08f, 0.07f}, {0.2f, 0.56f, 0.13f, 0.1f}, {0.0f, 0.57f, 0.14f, 0.1f}, {-0.16f, 0.55f, 0.1f, 0.07f}}, 2.6f);
  loftZ(tank, {{0.34f, 0.48f, 0.02f, 0.1f}, {0.18f, 0.44f, 0.02f, 0.14f}, {0.0f, 0.44f, 0.02f, 0.1f}}, 3.0f, 0.16f);
  loftZ(tank, {{0.34f, 0.48f, 0.02f, 0.1f}, {0.18f, 0.44f, 0.02f, 0.14f}, {0.0f, 0.44f, 0.02f, 0.1f}}, 3.0f, -0.16f);
  // A long flat seat over a tall tail with its side panels.
  Mesh& seat = part(p, "Bike1Seat");
  loftZ(seat, {{0.05f, 0.62f, 0.07f, 0.035f}, {-0.2f, 0.64f, 0.12f, 0.04f}, {-0.55f, 0.66f, 0.1f, 0.035f}, {-0.72f, 0.66f, 0.06f, 0.025f}}, 3.5f);
  Mesh& tail = part(p, "Bike1Tail");
  loftZ(tail, {{-0.25f, 0.52f, 0.14f, 0.08f}, {-0.55f, 0.58f, 0.11f, 0.06f}, {-0.85f, 0.62f, 0.05f, 0.03f}}, 3.0f);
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
  tube(exhaust, {{0.02f, 0.38f, 0.14f}, {0.08f, 0.34f, 0.26f}, {0.12f, 0.2f, 0.18f}, {0.14f, 0.28f, -0.1f}, {0.15f, 0.45f, -0.35f}}, 0.024f, 10);
  tube(exhaust, {{0.15f, 0.46f, -0.34f}, {0.16f, 0.54f, -0.66f}}, 0.045f, 12);
  lamp(part(p, "Bike1Headlight"), {0, -0.02f, 0.2f}, {0, 0, 1}, 0.045f, 0.04f);
  lamp(part(p, "Bike1Taillight"), {0, 0.6f, -0.88f}, {0, 0, -1}, 0.03f, 0.02f);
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
  Mesh& tank = part(p, "Bike2Tank");
  loftZ(tank, {{0.34f, 0.52f, 0.12f, 0.07f}, {0.2f, 0.6f, 0.19f, 0.11f}, {0.0f, 0.6f, 0.2f, 0.11f}, {-0.14f, 0.56f, 0.15f, 0.08f}}, 2.4f);
  // Two-level seat: rider and passenger.
  Mesh& seat = part(p, "Bike2Seat");
  loftZ(seat, {{-0.12f, 0.57f, 0.15f, 0.045f}, {-0.3f, 0.56f, 0.19f, 0.05f}, {-0.42f, 0.58f, 0.17f, 0.05f}});
  loftZ(seat, {{-0.46f, 0.64f, 0.16f, 0.05f}, {-0.66f, 0.65f, 0.17f, 0.05f}, {-0.8f, 0.66f, 0.12f, 0.04f}});
  // Tail with a top case, and side cases.
  Mesh& tail = part(p, "Bike2Tail");
  loftZ(tail, {{-0.3f, 0.46f, 0.17f, 0.08f}, {-0.7f, 0.55f, 0.15f, 0.07f}, {-0.95f, 0.6f, 0.1f, 0.05f}}, 3.0f);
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
  lamp(part(p, "Bike2Headlight"), {0, -0.1f, 0.34f}, {0, 0.2f, 1}, 0.08f, 0.04f);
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
  Mesh& tank = part(p, "Bike3Tank");
  loftZ(tank, {{0.34f, 0.52f, 0.11f, 0.07f}, {0.18f, 0.59f, 0.17f, 0.1f}, {-0.02f, 0.58f, 0.17f, 0.1f}, {-0.15f, 0.54f, 0.12f, 0.07f}}, 2.5f);
  Mesh& seat = part(p, "Bike3Seat");
  loftZ(seat, {{-0.12f, 0.56f, 0.14f, 0.045f}, {-0.32f, 0.57f, 0.17f, 0.05f}, {-0.5f, 0.6f, 0.13f, 0.045f}});
  Mesh& tail = part(p, "Bike3Tail");
  loftZ(tail, {{-0.32f, 0.48f, 0.15f, 0.08f}, {-0.7f, 0.55f, 0.13f, 0.06f}, {-0.92f, 0.58f, 0.08f, 0.04f}}, 3.0f);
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
  lamp(part(p, "Bike3Headlight"), {0, -0.1f, 0.32f}, {0, 0.2f, 1}, 0.075f, 0.04f);
  lamp(part(p, "Bike3Taillight"), {0, 0.58f, -0.94f}, {0, 0, -1}, 0.035f, 0.02f);
}

}  // namespace

std::map<std::string, std::shared_ptr<Mesh>> bikeParts() {
  Parts p;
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
