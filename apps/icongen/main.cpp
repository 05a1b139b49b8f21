// icongen: draws the game's icon (a rider on a wheelie) at the sizes of the
// desktop's hicolor theme, as DIR/hicolor/NxN/apps/motogame.png, and as the
// scalable DIR/hicolor/scalable/apps/motogame.svg.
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

// The silhouette in the bike's own frame (unit square, y down), before the
// wheelie lifts its nose: strokes with round ends, rings and discs. The PNGs
// and the SVG are both drawn from this one list.
struct Part {
  enum Kind { Stroke, Ring, Disc } kind;
  V a, b;        // a stroke's ends; a ring's or disc's centre is a
  double width;  // a stroke's or ring's width; a disc's radius
  double radius; // a ring's radius
};

const std::vector<Part>& silhouette() {
  static const std::vector<Part> parts = [] {
    const V rear{0.29, 0.70}, front{0.76, 0.70};
    std::vector<Part> p;
    for (V axle : {rear, front}) {
      p.push_back({Part::Ring, axle, {}, 0.075, 0.13});  // tyre
      p.push_back({Part::Disc, axle, {}, 0.04, 0});      // hub
    }
    p.push_back({Part::Stroke, rear, {0.47, 0.63}, 0.055, 0});          // swingarm
    p.push_back({Part::Stroke, {0.22, 0.60}, {0.44, 0.66}, 0.04, 0});   // exhaust
    p.push_back({Part::Disc, {0.50, 0.61}, {}, 0.085, 0});              // engine
    p.push_back({Part::Stroke, {0.36, 0.53}, {0.50, 0.53}, 0.06, 0});   // seat
    p.push_back({Part::Stroke, {0.52, 0.51}, {0.64, 0.48}, 0.10, 0});   // tank
    p.push_back({Part::Stroke, {0.68, 0.43}, front, 0.05, 0});          // fork
    p.push_back({Part::Disc, {0.70, 0.44}, {}, 0.05, 0});               // headlight
    p.push_back({Part::Stroke, {0.43, 0.48}, {0.54, 0.34}, 0.11, 0});   // torso
    p.push_back({Part::Disc, {0.60, 0.27}, {}, 0.075, 0});              // helmet
    p.push_back({Part::Stroke, {0.54, 0.37}, {0.68, 0.42}, 0.05, 0});   // arm to the bars
    p.push_back({Part::Stroke, {0.44, 0.50}, {0.56, 0.55}, 0.07, 0});   // thigh
    p.push_back({Part::Stroke, {0.56, 0.55}, {0.52, 0.65}, 0.055, 0});  // shin
    return p;
  }();
  return parts;
}

// The distance from `p` to the silhouette, in units; strokes and rings are at
// least `minHalfWidth` thick on each side, and discs at least that in radius.
double bikeAndRider(V p, double minHalfWidth) {
  double d = 1e9;
  for (const Part& part : silhouette()) {
    switch (part.kind) {
      case Part::Stroke: d = std::min(d, segment(p, part.a, part.b) - std::max(part.width / 2, minHalfWidth)); break;
      case Part::Ring:
        d = std::min(d, std::fabs(len(p - part.a) - part.radius) - std::max(part.width / 2, minHalfWidth));
        break;
      case Part::Disc:
        d = std::min(d, len(p - part.a) - std::max(part.width, minHalfWidth));
        break;
    }
  }
  return d;
}

const V kPivot{0.30, 0.835};   // the rear tyre's contact patch
const double kLiftDegrees = 24.0;  // the wheelie
struct Rgb {
  double r, g, b;
};
const Rgb kTop{0.98, 0.72, 0.36}, kBottom{0.91, 0.38, 0.24}, kGround{0.33, 0.18, 0.17}, kInk{0.10, 0.09, 0.11};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The scalable icon: the same shapes as SVG on a 256-unit canvas.
std::string svg() {
  auto n = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v * 256);
    return std::string(b);
  };
  auto hex = [](Rgb c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                  int(std::lround(c.b * 255)));
    return std::string(b);
  };
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                  "  <defs>\n"
                  "    <linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"256\" gradientUnits=\"userSpaceOnUse\">\n"
                  "      <stop offset=\"0\" stop-color=\"" + hex(kTop) + "\"/>\n"
                  "      <stop offset=\"1\" stop-color=\"" + hex(kBottom) + "\"/>\n"
                  "    </linearGradient>\n"
                  "    <clipPath id=\"badge\"><rect x=\"" + n(0.03) + "\" y=\"" + n(0.03) + "\" width=\"" + n(0.94) +
                  "\" height=\"" + n(0.94) + "\" rx=\"" + n(0.18) + "\"/></clipPath>\n"
                  "  </defs>\n"
                  "  <g clip-path=\"url(#badge)\">\n"
                  "    <rect width=\"256\" height=\"256\" fill=\"url(#sky)\"/>\n"
                  "    <rect y=\"" + n(kPivot.y) + "\" width=\"256\" height=\"" + n(1 - kPivot.y) + "\" fill=\"" +
                  hex(kGround) + "\"/>\n";
  char rot[96];
  std::snprintf(rot, sizeof rot, "rotate(%.1f %s %s)", -kLiftDegrees, n(kPivot.x).c_str(), n(kPivot.y).c_str());
  s += "    <g transform=\"" + std::string(rot) + "\" fill=\"" + hex(kInk) + "\" stroke=\"" + hex(kInk) +
       "\" stroke-linecap=\"round\">\n";
  for (const Part& p : silhouette()) {
    switch (p.kind) {
      case Part::Stroke:
        s += "      <line x1=\"" + n(p.a.x) + "\" y1=\"" + n(p.a.y) + "\" x2=\"" + n(p.b.x) + "\" y2=\"" + n(p.b.y) +
             "\" stroke-width=\"" + n(p.width) + "\"/>\n";
        break;
      case Part::Ring:
        s += "      <circle cx=\"" + n(p.a.x) + "\" cy=\"" + n(p.a.y) + "\" r=\"" + n(p.radius) +
             "\" fill=\"none\" stroke-width=\"" + n(p.width) + "\"/>\n";
        break;
      case Part::Disc:
        s += "      <circle cx=\"" + n(p.a.x) + "\" cy=\"" + n(p.a.y) + "\" r=\"" + n(p.width) + "\" stroke=\"none\"/>\n";
        break;
    }
  }
  s += "    </g>\n  </g>\n</svg>\n";
  return s;
}

std::vector<unsigned char> draw(int size) {
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4);
  const double px = 1.0 / size;              // one pixel in units
  const double minHalf = 0.6 * px;           // thinnest stroke: 1.2 pixels
  const V pivot = kPivot;
  const double lift = kLiftDegrees * M_PI / 180.0;
  const double c = std::cos(lift), s = std::sin(lift);
  const Rgb top = kTop, bottom = kBottom, ground = kGround, ink = kInk;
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
  fs::path scalable = fs::path(out) / "hicolor/scalable/apps";
  std::error_code ec;
  fs::create_directories(scalable, ec);
  FILE* f = std::fopen((scalable / "motogame.svg").c_str(), "w");
  const std::string text = svg();
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "icongen: can't write %s\n", (scalable / "motogame.svg").c_str());
    return 1;
  }
  return 0;
}
