#pragma once
// The shapes the bike models are made of: lofts of rounded sections (tank,
// seat, fairing, fenders, cases), tubes along a path (frame, fork legs, bars,
// exhaust), tyres and rims turned about the axle (x).
#include <vector>

#include "engine/render/Mesh.h"

namespace meshgen {

using moto::Mesh;
using moto::Vector3;

// A section of a loft: a rounded rectangle (superellipse of exponent e; 2 is an
// ellipse, larger is boxier) of half width w along `right` and half height h
// along `up`, centred at c.
struct Section {
  Vector3 c;
  float w, h;
  float e = 2.5f;
  Vector3 right{1, 0, 0};
  Vector3 up{0, 1, 0};
};

// Sections joined in order; the ends are capped unless `closed` joins the last
// section back to the first (a ring).
void loft(Mesh& m, const std::vector<Section>& sections, int around = 16, bool closed = false);
// Sections perpendicular to z at the given (z, y, w, h).
struct Station {
  float z, y, w, h;
};
void loftZ(Mesh& m, const std::vector<Station>& stations, float e = 2.5f, float x = 0, int around = 16);
// A round tube of radius r through the points.
void tube(Mesh& m, const std::vector<Vector3>& path, float r, int around = 10);
// A tyre of outer radius R, width W and section height t, rolling along z;
// `knobs` > 0 raises that many tread blocks around it.
void tyre(Mesh& m, float R, float W, float t, int knobs = 0, int segments = 40);
// A rim ring at radius r with a hub and `spokes` spokes (thin wire spokes when
// `wire`, else flat cast ones), and a brake disc.
void rim(Mesh& m, float r, float W, int spokes, bool wire, float disc);
// A box of half sizes hx, hy, hz at c, turned by `pitch` degrees about x.
void block(Mesh& m, Vector3 c, float hx, float hy, float hz, float pitch = 0);
// A disc facing `n` (a lamp), radius r, depth d.
void lamp(Mesh& m, Vector3 c, Vector3 n, float r, float d, int segments = 16);

// The same part mirrored to the other side (x -> -x).
void mirrorX(Mesh& m);
// Triangles face outward (the engine's winding) whatever order they were made in.
void check(const Mesh& m, const char* name);

}  // namespace meshgen
