// icongen: draws the game's icon (a rider on a wheelie) at the sizes of the
// desktop's hicolor theme, as DIR/hicolor/NxN/apps/motogame.png.
//
//     icongen --out DIR
//
// Shapes are signed distance fields drawn at each size, so small icons keep
// strokes of at least a pixel instead of being scaled down from a large one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

struct V {
  double x, y;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(V a, double s) { return {a.x * s, a.y * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double len(V a) { return std::sqrt(dot(a, a)); }

double segment(V p, V a, V b) {
  V pa = p - a, ba = b - a;
  double h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return len(pa - ba * h);
}

double roundedSquare(V p, double half, double radius) {
  V q{std::fabs(p.x - 0.5) - half + radius, std::fabs(p.y - 0.5) - half + radius};
  V out{std::max(q.x, 0.0), std::max(q.y, 0.0)};
  return len(out) + std::min(std::max(q.x, q.y), 0.0) - radius;
}

struct Rgb {
  double r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The silhouette in the bike's own frame (unit square, y down), before the
// wheelie lifts its nose. Returns the distance to it in units.
double bikeAndRider(V p, double minHalfWidth) {
  auto stroke = [&](V a, V b, double w) { return segment(p, a, b) - std::max(w / 2, minHalfWidth); };
  auto ring = [&](V c, double r, double w) { return std::fabs(len(p - c) - r) - std::max(w / 2, minHalfWidth); };
  const V rear{0.29, 0.70}, front{0.76, 0.70};
  const double wheel = 0.13;
  double d = 1e9;
  for (V axle : {rear, front}) {
    d = std::min(d, ring(axle, wheel, 0.075));                  // tyre
    d = std::min(d, len(p - axle) - std::max(0.04, minHalfWidth));  // hub
  }
  d = std::min(d, stroke(rear, {0.47, 0.63}, 0.055));           // swingarm
  d = std::min(d, stroke({0.22, 0.60}, {0.44, 0.66}, 0.04));    // exhaust
  d = std::min(d, len(p - V{0.50, 0.61}) - 0.085);              // engine
  d = std::min(d, stroke({0.36, 0.53}, {0.50, 0.53}, 0.06));    // seat
  d = std::min(d, stroke({0.52, 0.51}, {0.64, 0.48}, 0.10));    // tank
  d = std::min(d, stroke({0.68, 0.43}, front, 0.05));           // fork
  d = std::min(d, len(p - V{0.70, 0.44}) - 0.05);               // headlight
  d = std::min(d, stroke({0.43, 0.48}, {0.54, 0.34}, 0.11));    // torso
  d = std::min(d, len(p - V{0.60, 0.27}) - 0.075);              // helmet
  d = std::min(d, stroke({0.54, 0.37}, {0.68, 0.42}, 0.05));    // arm to the bars
  d = std::min(d, stroke({0.44, 0.50}, {0.56, 0.55}, 0.07));    // thigh
  d = std::min(d, stroke({0.56, 0.55}, {0.52, 0.65}, 0.055));   // shin
  return d;
}

std::vector<unsigned char> draw(int size) {
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4);
  const double px = 1.0 / size;              // one pixel in units
  const double minHalf = 0.6 * px;           // thinnest stroke: 1.2 pixels
  const V pivot{0.30, 0.835};                // the rear tyre's contact patch
  const double lift = 24.0 * M_PI / 180.0;   // the wheelie
  const double c = std::cos(lift), s = std::sin(lift);
  const Rgb top{0.98, 0.72, 0.36}, bottom{0.91, 0.38, 0.24}, ground{0.33, 0.18, 0.17}, ink{0.10, 0.09, 0.11};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      V p{(x + 0.5) * px, (y + 0.5) * px};
      auto cover = [&](double d) { return std::clamp(0.5 - d / px, 0.0, 1.0); };
      double badge = cover(roundedSquare(p, 0.47, 0.18));
      Rgb col = mix(top, bottom, p.y);
      col = mix(col, ground, cover(pivot.y - p.y));
      // Undo the wheelie's rotation about the contact patch to find the
      // point in the bike's frame (y down: lifting the nose turns it left).
      V q = p - pivot;
      V local = V{c * q.x - s * q.y, s * q.x + c * q.y} + pivot;
      col = mix(col, ink, cover(bikeAndRider(local, minHalf)));
      unsigned char* o = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      o[0] = static_cast<unsigned char>(std::lround(col.r * 255));
      o[1] = static_cast<unsigned char>(std::lround(col.g * 255));
      o[2] = static_cast<unsigned char>(std::lround(col.b * 255));
      o[3] = static_cast<unsigned char>(std::lround(badge * 255));
    }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else {
      std::fprintf(stderr, "usage: icongen --out DIR\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: icongen --out DIR\n");
    return 2;
  }
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    fs::path dir = fs::path(out) / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path file = dir / "motogame.png";
    std::vector<unsigned char> rgba = draw(size);
    if (ec || !stbi_write_png(file.c_str(), size, size, 4, rgba.data(), size * 4)) {
      std::fprintf(stderr, "icongen: can't write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
