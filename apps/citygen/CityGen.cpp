/*
 * Turns a city layout into scene objects, merged render meshes, physics meshes and a facade
 * texture, and splices the result into a game scene. One Builder does a whole city: its steps add
 * coloured pieces to per-chunk meshes and colliders to JSON objects side by side, and at the end
 * the meshes are exported and hung under one map object. The steps share a random stream and lists
 * of spots for props, so their order matters. composeScene then joins the marked objects with
 * those the scene keeps, which lets the tool run again over its own output.
 */
#include "apps/citygen/CityGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/render/Matrix4.h"
#include "engine/render/Mesh.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace citygen {

using moto::Matrix4;
using moto::Mesh;
using moto::Quaternion;
using moto::Vector2;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

// Small and the same everywhere (the standard distributions are not).
class Rng {
 public:
  // This is the SplitMix64 scheme: the state only advances by a fixed odd constant, and next()
  // scrambles a copy of it. Unsigned arithmetic wraps by definition, so overflow in the products
  // is part of the method.
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The largest result is
  // 16777215/16777216, so 1 is never returned and nothing rounds up to it.
  float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }
  float range(float a, float b) { return a + (b - a) * uniform(); }
  int whole(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // With uniform() in [0, 1), a share of 0 never passes and a share of 1 or more always does. A
  // number is drawn either way, so changing a share does not by itself shift the draws that
  // follow.
  bool chance(float p) { return uniform() < p; }

 private:
  uint64_t s_;
};

// Marks the scene's objects that the tool made (a comment key, so the game
// ignores it).
const char* kMarker = "// citygen";

float round3(float v) { return std::round(v * 1000.0f) / 1000.0f; }
ordered vec(const Vector3& v) { return ordered::array({round3(v.x), round3(v.y), round3(v.z)}); }

// Each channel stops at 1, so a factor above 1 brightens without overflow: 0.9 times 1.2 gives 1.
// The alpha of the input is dropped and the result is opaque.
Color tint(const Color& c, float k) { return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), 1}; }

// The batches: one mesh per chunk and material.
// Flat is what lies on the ground (pavements, markings, lawns, hills): drawn
// like Solid but casting no shadow, which keeps most triangles out of the
// shadow pass.
enum Mat { kSolid, kFacade, kGlow, kFlat, kMatCount };
// Both tables follow the order of Mat. Flat draws with the same material as Solid but needs a key
// of its own, because the key goes into the mesh name: cell (0, 0) gives both City/Solid_0_0 and
// City/Flat_0_0.
const char* kMatName[kMatCount] = {"CitySolid", "CityFacade", "CityGlow", "CitySolid"};
const char* kMatKey[kMatCount] = {"Solid", "Facade", "Glow", "Flat"};

// Collects geometry in world coordinates, so a chunk is only a grouping and moving a piece to
// another chunk does not move it on screen. The meshes grow until run() exports them.
struct Batches {
  float chunk;
  float origin;  // the west/south edge of chunk 0
  std::map<std::pair<int, int>, Mesh> meshes[kMatCount];

  // Flat things are cheap to draw and cast no shadow: they go in chunks twice
  // as wide, for fewer draw calls.
  std::pair<int, int> cellOf(Mat m, float x, float z) const {
    // The division is floored, not truncated, so a point just west of the origin gets a cell of
    // its own. With 50 m chunks, an offset of -10 falls in cell -1, where truncation would merge
    // it into cell 0.
    const float size = m == kFlat ? 2 * chunk : chunk;
    return {static_cast<int>(std::floor((x - origin) / size)), static_cast<int>(std::floor((z - origin) / size))};
  }
  // Creates an empty mesh the first time a cell is asked for. A std::map does not move its
  // entries, so a caller may hold two of these references, as building() does, while other cells
  // are added.
  Mesh& at(Mat m, float x, float z) { return meshes[m][cellOf(m, x, z)]; }

  // A piece placed by `trs`, coloured, into the chunk holding `where`.
  void add(Mat m, const Mesh& piece, const Matrix4& trs, const Color& c, const Vector3& where) {
    // Works on a copy, since the colours are filled in with one entry per vertex. The whole piece
    // goes to the chunk of `where`, even when it reaches over that chunk's edge, so nothing is
    // split.
    Mesh p = piece;
    p.colors.assign(p.positions.size(), c);
    at(m, where.x, where.z).append(p, trs);
  }
  void box(Mat m, const Vector3& centre, const Vector3& size, const Color& c, float yaw = 0) {
    add(m, *Mesh::box(size), Matrix4::trs(centre, Quaternion::euler(0, yaw, 0), {1, 1, 1}), c, centre);
  }
};

// Appends a flat quad facing `normal`; corners go round from the bottom left
// as seen from the front.
void quad(Mesh& m, const Vector3& bl, const Vector3& right, const Vector3& up, const Vector3& normal, const Color& c,
          Vector2 uv0 = {0, 0}, Vector2 uv1 = {1, 1}) {
  // The new vertices start here, and the indices are offset by it because the mesh already holds
  // other pieces. The four vertices are not shared with neighbours, which keeps the normals and
  // colours of adjoining faces sharp.
  const uint32_t b = static_cast<uint32_t>(m.positions.size());
  const Vector3 p[4] = {bl, bl + up, bl + up + right, bl + right};
  const Vector2 uv[4] = {uv0, {uv0.x, uv1.y}, uv1, {uv1.x, uv0.y}};
  for (int i = 0; i < 4; ++i) {
    m.positions.push_back(p[i]);
    m.normals.push_back(normal);
    m.uvs.push_back(uv[i]);
    m.colors.push_back(c);
  }
  // Front is where cross(b - a, c - a) points.
  uint32_t i1 = b + 1, i2 = b + 2;
  // The given normal decides the winding, so callers may pass `right` and `up` in either order.
  // For a floor with right +x and up +z, cross(z, z + x) is +y, which agrees with an upward normal
  // and needs no swap. Each triangle is tested on its own.
  if (Vector3::dot(Vector3::cross(p[1] - p[0], p[2] - p[0]), normal) < 0) std::swap(i1, i2);
  m.indices.insert(m.indices.end(), {b, i1, i2});
  uint32_t j1 = b + 2, j2 = b + 3;
  if (Vector3::dot(Vector3::cross(p[2] - p[0], p[3] - p[0]), normal) < 0) std::swap(j1, j2);
  m.indices.insert(m.indices.end(), {b, j1, j2});
}

// A triangular prism: a ramp of length `len` rising to `h` along its heading,
// its low edge centred on `lowEdge`.
void wedge(Mesh& m, const Vector3& lowEdge, float yaw, float width, float len, float h, const Color& top, const Color& side) {
  // Everything is laid out in a local frame with z along the heading and the low edge at z = 0,
  // then turned by the yaw. A yaw of 0 climbs towards +z.
  Quaternion q = Quaternion::euler(0, yaw, 0);
  auto P = [&](float x, float y, float z) { return lowEdge + q * Vector3{x, y, z}; };
  const float w = width * 0.5f;
  const Vector3 fwd = q * Vector3{0, 0, 1}, right = q * Vector3{1, 0, 0};
  // The slope runs along (0, h, len), and (0, len, -h) is at right angles to it because h * len -
  // len * h is 0. It points up and back towards the low edge.
  Vector3 slopeN = q * Vector3{0, len, -h}.normalized();
  quad(m, P(-w, 0, 0), right * width, P(-w, h, len) - P(-w, 0, 0), slopeN, top);
  // The upright back at the high end. There is no underside, since a ramp stands on a slab that
  // hides it.
  quad(m, P(w, 0, len), right * -width, Vector3{0, h, 0}, fwd, side);
  // The two triangular sides.
  for (float sx : {-1.0f, 1.0f}) {
    const uint32_t b = static_cast<uint32_t>(m.positions.size());
    const Vector3 p[3] = {P(sx * w, 0, 0), P(sx * w, 0, len), P(sx * w, h, len)};
    const Vector3 n = right * sx;
    for (const Vector3& v : p) {
      m.positions.push_back(v);
      m.normals.push_back(n);
      m.uvs.push_back({0, 0});
      m.colors.push_back(side);
    }
    // The same three points wind opposite ways for the left and right side, so one of the two
    // triangles has to be flipped to face outwards.
    if (Vector3::dot(Vector3::cross(p[1] - p[0], p[2] - p[0]), n) < 0)
      m.indices.insert(m.indices.end(), {b, b + 2, b + 1});
    else
      m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
  }
}

// ------------------------------------------------------------ scene objects

ordered object(const std::string& name) {
  ordered o;
  o["name"] = name;
  return o;
}

// The centre is in the space of the object that carries the collider. Objects given no position
// use city coordinates directly, while those with a position, such as the ground or a parked car,
// pass an offset. Without a material the key is left out altogether.
ordered boxCollider(const Vector3& centre, const Vector3& size, const char* material = nullptr) {
  ordered c{{"type", "BoxCollider"}, {"center", vec(centre)}, {"size", vec(size)}};
  if (material) c["sharedMaterial"] = material;
  return c;
}

// The collider count is kept by hand beside the JSON: whoever adds a collider raises it, and run()
// copies it into the result. A new collider without the increment makes that figure wrong.
struct Scene {
  ordered objects = ordered::array();
  int colliders = 0;
};

// The facade: a wall with one window a cell; a cell is a bay wide and a floor
// high, so texture coordinates are metres divided by those.
std::vector<uint8_t> facadePng() {
  const int n = 64;
  std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Samples at the middle of each pixel. Pixel 12 gives u = 12.5/64 = 0.195, which is frame,
      // and pixel 13 gives 0.211, which is glass.
      const float u = (static_cast<float>(x) + 0.5f) / n, v = (static_cast<float>(y) + 0.5f) / n;
      uint8_t r = 236, g = 232, b = 226;
      // The window lies inside the frame's rectangle, so the window test has to come first below.
      // building() places its lit panes by these same limits, 0.2 to 0.8 across and 0.25 to 0.8
      // up, so the two must change together.
      const bool window = u > 0.2f && u < 0.8f && v > 0.25f && v < 0.8f;
      const bool frame = u > 0.17f && u < 0.83f && v > 0.21f && v < 0.84f;
      const bool sill = v > 0.17f && v <= 0.21f && u > 0.15f && u < 0.85f;
      if (window) {
        // The glazing bar is two pixels wide: columns 31 and 32 lie 0.0078 from the middle, while
        // columns 30 and 33 are already 0.023 away.
        const bool bar = std::abs(u - 0.5f) < 0.015f;
        const float sky = 0.55f + 0.45f * v;  // reflections brighten towards the top
        r = bar ? 70 : static_cast<uint8_t>(52 * sky);
        g = bar ? 72 : static_cast<uint8_t>(66 * sky);
        b = bar ? 76 : static_cast<uint8_t>(84 * sky);
      } else if (frame) {
        r = g = b = 150;
      } else if (sill) {
        r = g = b = 200;
      }
      // Image rows run top down; v = 0 is the bottom of a cell.
      uint8_t* p = &px[static_cast<size_t>(((n - 1 - y) * n + x) * 4)];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  std::vector<uint8_t> out;
  // stb hands the encoded bytes to the callback, which appends them to the vector passed as
  // context. The callback captures nothing because the library takes a plain function pointer.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, n, n, 4, px.data(), n * 4);
  return out;
}

// Builds one city and is used once, because the meshes, objects, counters and prop spots pile up
// in its members. The steps draw from one random stream, so adding or moving a draw changes what
// later steps produce from the same seed.
class Builder {
 public:
  Builder(const Layout& L) : L_(L), rng_(L.seed) {
    const Rect w = L.wallInner();
    batches_.chunk = L.chunk;
    // One origin serves both axes, taken from the smaller edge. The 2 m margin takes in the 1.2 m
    // wall that stands outside the inner rectangle, so the wall does not start a row of chunks at
    // index -1.
    batches_.origin = std::min(w.x0, w.z0) - 2;
  }

  Output run();

 private:
  void ground();
  void wall();
  void block(const Block& b);
  void pavementSlab(const Block& b, ordered& colliders, const Color& top);
  void buildings(const Block& b, ordered& colliders, const Rect& area, bool downtown);
  void building(const Rect& r, float floors, const Color& c, ordered& colliders);
  void streetFurniture(const Block& b, ordered& props);
  void lamp(const Vector3& at, const Vector3& towardsRoad, ordered& props);
  void tree(const Vector3& at, float scale, ordered& props);
  void park(const Block& b, ordered& props);
  void stuntPark(const Block& b);
  void hills(const Block& b);
  void workshop(const Block& b, ordered& colliders);
  void garageInside(const Vector3& front, float w, float d, float h, float t, ordered& colliders);
  void streets();
  void parkedCars();
  void car(const Vector3& at, float yaw, const Color& c, ordered& colliders);
  void spawners();
  void pedestrians();
  void props();
  ordered environment() const;

  // Spots on pavements beside the kerb, walking round a block.
  std::vector<Vector3> ring(const Rect& r, float inset, float spacing, float cornerGap) const;
  bool nearSpawn(float x, float z, float d) const;

  // Held by reference, not copied, so the layout must outlive the builder.
  const Layout& L_;
  Rng rng_;
  Batches batches_;
  Scene scene_;
  ordered cityColliders_ = ordered::array();
  Output out_;
  // Filled while the blocks are laid out, with more cones from parkedCars(), and read by props()
  // at the end. They hold candidates, which can be more than the number finally placed.
  std::vector<Vector3> binSpots_, coneSpots_, boxSpots_;
  std::vector<std::pair<float, float>> crossings_;  // junction centres
};

std::vector<Vector3> Builder::ring(const Rect& r, float inset, float spacing, float cornerGap) const {
  std::vector<Vector3> out;
  const Rect q = r.inset(inset);
  const float y = L_.kerb;
  auto side = [&](Vector3 a, Vector3 b) {
    const float len = Vector3::distance(a, b);
    // The count of gaps is rounded down, so the real spacing is at least the one asked for when a
    // gap fits. A 60 m side with corner gaps of 8 and a spacing of 10 has 44 m to share: 4 gaps of
    // 11 m, so 5 points.
    const int n = std::max(1, static_cast<int>((len - 2 * cornerGap) / spacing));
    for (int i = 0; i <= n; ++i) {
      float t = (cornerGap + (len - 2 * cornerGap) * static_cast<float>(i) / static_cast<float>(n)) / len;
      out.push_back(a + (b - a) * t);
    }
  };
  // The four sides run south, east, north and west, each from its own corner. With a corner gap
  // above 0 no point falls on a corner, so none is listed twice.
  side({q.x0, y, q.z0}, {q.x1, y, q.z0});
  side({q.x1, y, q.z0}, {q.x1, y, q.z1});
  side({q.x1, y, q.z1}, {q.x0, y, q.z1});
  side({q.x0, y, q.z1}, {q.x0, y, q.z0});
  return out;
}

// Tests a square of half-side d around each spawn point, not a circle, so at the diagonal a point
// can be up to about 1.4 d away and still count as near.
bool Builder::nearSpawn(float x, float z, float d) const {
  for (const SpawnPoint& s : L_.spawnPoints())
    if (std::abs(s.position.x - x) < d && std::abs(s.position.z - z) < d) return true;
  return false;
}

void Builder::ground() {
  // One asphalt slab under everything: streets are its top face. The
  // pavements, parks and hills stand on it.
  const Rect w = L_.wallInner();
  // The 80 m extra leaves a margin of 40 m on both sides along the longer axis, and more along the
  // shorter, so the slab carries on under and beyond the wall.
  const float size = std::max(w.width(), w.depth()) + 80;
  ordered g = object("CityGround");
  g["tag"] = "Ground";
  // The slab is 1 m thick, so a centre at -0.5 puts its top at y = 0. The kerbs, road markings and
  // parked cars are all measured from that level.
  g["position"] = vec({w.cx(), -0.5f, w.cz()});
  g["components"] = ordered::array({boxCollider({}, {size, 1, size}, "Asphalt"),
                                    {{"type", "MeshRenderer"},
                                     {"mesh", "Box(" + std::to_string(static_cast<int>(size)) + ",1," +
                                                  std::to_string(static_cast<int>(size)) + ")"},
                                     {"material", "Asphalt"},
                                     {"castShadows", false}}});
  scene_.objects.push_back(g);
  ++scene_.colliders;
}

void Builder::wall() {
  // Closes the city: nothing rides or falls off its edge.
  const Rect w = L_.wallInner();
  // The thickness is added outwards, so the inner faces lie exactly on the inner rectangle. The
  // first two sides below are longer by 2 t and fill the corners; the other two fit between them.
  const float t = 1.2f, h = L_.wallHeight;
  const Color brick{0.55f, 0.3f, 0.24f, 1}, cap{0.7f, 0.68f, 0.64f, 1};
  ordered o = object("CityWall");
  ordered comps = ordered::array();
  struct Side {
    Vector3 c, s;
  };
  const Side sides[4] = {{{w.cx(), h / 2, w.z0 - t / 2}, {w.width() + 2 * t, h, t}},
                         {{w.cx(), h / 2, w.z1 + t / 2}, {w.width() + 2 * t, h, t}},
                         {{w.x0 - t / 2, h / 2, w.cz()}, {t, h, w.depth()}},
                         {{w.x1 + t / 2, h / 2, w.cz()}, {t, h, w.depth()}}};
  for (const Side& s : sides) {
    comps.push_back(boxCollider(s.c, s.s, "Concrete"));
    ++scene_.colliders;
    // Drawn in pieces so each chunk draws only its own stretch.
    const bool alongX = s.s.x > s.s.z;
    const float len = alongX ? s.s.x : s.s.z;
    // Rounding up keeps a piece at 40 m or less: a 102.4 m side becomes 3 pieces of about 34.1 m.
    // The collider above stays whole, since only drawing gains from the split.
    const int n = static_cast<int>(std::ceil(len / 40));
    for (int i = 0; i < n; ++i) {
      const float a = -len / 2 + len * static_cast<float>(i) / static_cast<float>(n), piece = len / static_cast<float>(n);
      Vector3 c = s.c + (alongX ? Vector3{a + piece / 2, 0, 0} : Vector3{0, 0, a + piece / 2});
      Vector3 sz = alongX ? Vector3{piece, h, t} : Vector3{t, h, piece};
      batches_.box(kSolid, c, sz, brick);
      // Adding 0.16 - h to the height leaves a coping 0.16 m thick, and raising it by h / 2 + 0.08
      // rests it on the wall. The 0.2 m of extra width overhangs 0.1 m on each face.
      batches_.box(kSolid, c + Vector3{0, h / 2 + 0.08f, 0}, sz + Vector3{0.2f, 0.16f - h, 0.2f}, cap);
    }
  }
  o["components"] = comps;
  scene_.objects.push_back(o);
  // The pavement that runs round the inside of the wall.
  ordered p = object("CityOuterPavement");
  p["tag"] = "Ground";
  ordered pc = ordered::array();
  const float pw = L_.pavement, k = L_.kerb;
  // The first two strips take the full width and the others stop short by the pavement's width at
  // both ends. The corners are therefore covered once and no two tops share the same place and
  // height.
  const Rect r[4] = {{w.x0, w.z0, w.x1, w.z0 + pw}, {w.x0, w.z1 - pw, w.x1, w.z1}, {w.x0, w.z0 + pw, w.x0 + pw, w.z1 - pw},
                     {w.x1 - pw, w.z0 + pw, w.x1, w.z1 - pw}};
  const Color paving{0.6f, 0.59f, 0.56f, 1};
  for (const Rect& q : r) {
    pc.push_back(boxCollider({q.cx(), k / 2, q.cz()}, {q.width(), k, q.depth()}, "Concrete"));
    ++scene_.colliders;
    const bool alongX = q.width() > q.depth();
    const float len = alongX ? q.width() : q.depth();
    const int n = static_cast<int>(std::ceil(len / 60));
    for (int i = 0; i < n; ++i) {
      // Measured from the strip's middle, so a is the centre of piece i. A 120 m strip makes 2
      // pieces of 60 m, centred at -30 and +30.
      const float piece = len / static_cast<float>(n), a = -len / 2 + piece * (static_cast<float>(i) + 0.5f);
      Vector3 c{q.cx() + (alongX ? a : 0), k / 2, q.cz() + (alongX ? 0 : a)};
      batches_.box(kSolid, c, alongX ? Vector3{piece, k, q.depth()} : Vector3{q.width(), k, piece}, paving);
    }
  }
  p["components"] = pc;
  scene_.objects.push_back(p);
}

// The collider is one solid box, while the drawing is only a top and four kerb faces, since the
// underside is on the road slab. The colliders go into the caller's array and the quads into the
// Flat chunk at the block's centre, however far the block extends.
void Builder::pavementSlab(const Block& b, ordered& colliders, const Color& top) {
  const Rect& r = b.rect;
  const float k = L_.kerb;
  colliders.push_back(boxCollider({r.cx(), k / 2, r.cz()}, {r.width(), k, r.depth()}, "Concrete"));
  ++scene_.colliders;
  Mesh& m = batches_.at(kFlat, r.cx(), r.cz());
  const Color kerbC{0.74f, 0.73f, 0.7f, 1};
  quad(m, {r.x0, k, r.z0}, {r.width(), 0, 0}, {0, 0, r.depth()}, {0, 1, 0}, top);
  // Kerb faces.
  quad(m, {r.x0, 0, r.z0}, {r.width(), 0, 0}, {0, k, 0}, {0, 0, -1}, kerbC);
  // Here `right` runs towards -x, because seen from the north the bottom left corner is the one at
  // x1. The other faces follow the same rule.
  quad(m, {r.x1, 0, r.z1}, {-r.width(), 0, 0}, {0, k, 0}, {0, 0, 1}, kerbC);
  quad(m, {r.x0, 0, r.z1}, {0, 0, -r.depth()}, {0, k, 0}, {-1, 0, 0}, kerbC);
  quad(m, {r.x1, 0, r.z0}, {0, 0, r.depth()}, {0, k, 0}, {1, 0, 0}, kerbC);
  // A light kerbstone edge on top.
  const float e = 0.25f, y = k + 0.004f;
  // The edging lies 4 mm above the paving, as two surfaces at one height would flicker. The east
  // and west strips below are shortened by the edging's width at both ends, so they do not overlap
  // these in the corners.
  quad(m, {r.x0, y, r.z0}, {r.width(), 0, 0}, {0, 0, e}, {0, 1, 0}, kerbC);
  quad(m, {r.x0, y, r.z1 - e}, {r.width(), 0, 0}, {0, 0, e}, {0, 1, 0}, kerbC);
  quad(m, {r.x0, y, r.z0 + e}, {e, 0, 0}, {0, 0, r.depth() - 2 * e}, {0, 1, 0}, kerbC);
  quad(m, {r.x1 - e, y, r.z0 + e}, {e, 0, 0}, {0, 0, r.depth() - 2 * e}, {0, 1, 0}, kerbC);
}

// Adds one collider, four textured walls, some lit panes and a roof for a footprint. The floors
// arrive as a float but should be a whole number, as the callers round them; otherwise the top row
// of windows is cut by the roof.
void Builder::building(const Rect& r, float floors, const Color& c, ordered& colliders) {
  const float k = L_.kerb, h = floors * L_.floorHeight;
  colliders.push_back(boxCollider({r.cx(), k + h / 2, r.cz()}, {r.width(), h, r.depth()}, "Concrete"));
  ++scene_.colliders;
  ++out_.buildings;
  Mesh& m = batches_.at(kFacade, r.cx(), r.cz());
  Mesh& glow = batches_.at(kGlow, r.cx(), r.cz());
  const float bay = L_.bay, fh = L_.floorHeight;
  struct Face {
    Vector3 bl, right, n;
    float len;
  };
  // Each face starts at its bottom left corner as seen from the street, so the window texture is
  // not mirrored and bays count from left to right.
  const Face faces[4] = {{{r.x0, k, r.z0}, {1, 0, 0}, {0, 0, -1}, r.width()},
                         {{r.x1, k, r.z0}, {0, 0, 1}, {1, 0, 0}, r.depth()},
                         {{r.x1, k, r.z1}, {-1, 0, 0}, {0, 0, 1}, r.width()},
                         {{r.x0, k, r.z1}, {0, 0, -1}, {-1, 0, 0}, r.depth()}};
  for (const Face& f : faces) {
    // One quad covers the wall and the texture repeats across it. A 20 m face with 4 m bays and 5
    // floors gets coordinates up to (5, 5), which is 25 windows for four vertices.
    quad(m, f.bl, f.right * f.len, {0, h, 0}, f.n, c, {0, 0}, {f.len / bay, floors});
    // Some windows lit, by floor and bay; the ground floor more often (shops).
    const int bays = static_cast<int>(std::floor(f.len / bay + 0.01f));
    for (int fl = 0; fl < static_cast<int>(floors); ++fl)
      for (int i = 0; i < bays; ++i) {
        // One draw is made per window whether it is lit or not. The doubled share on the ground
        // floor may pass 1, and then every window there is lit.
        if (!rng_.chance(fl == 0 ? L_.litShare * 2 : L_.litShare)) continue;
        const float warm = rng_.range(0, 1);
        // With `warm` uniform in [0, 1), about 70% of the lit windows are amber, 20% pale yellow
        // and 10% bluish.
        const Color lit = warm < 0.7f ? Color{1.0f, 0.82f, 0.5f, 1} : warm < 0.9f ? Color{1.0f, 0.93f, 0.75f, 1} : Color{0.7f, 0.85f, 1.0f, 1};
        // The pane starts 0.2 of a bay across and 0.25 of a floor up and is 0.6 by 0.55 in size,
        // which covers exactly the glass painted by facadePng(). It stands 3 cm off the wall so
        // that the two surfaces do not fight for depth.
        Vector3 bl = f.bl + f.right * (bay * (static_cast<float>(i) + 0.2f)) + Vector3{0, fh * (static_cast<float>(fl) + 0.25f), 0} + f.n * 0.03f;
        quad(glow, bl, f.right * (bay * 0.6f), {0, fh * 0.55f, 0}, f.n, tint(lit, rng_.range(0.75f, 1.0f)));
      }
  }
  // Roof: plain wall colour (texture coordinates on the wall part of the cell),
  // with a darker parapet and a plant room on tall ones.
  quad(m, {r.x0, k + h, r.z0}, {r.width(), 0, 0}, {0, 0, r.depth()}, {0, 1, 0}, tint(c, 0.8f), {0.02f, 0.02f}, {0.04f, 0.04f});
  // The plant room is only drawn. It gets no collider of its own, and the footprint test keeps it
  // off narrow towers.
  if (floors >= 6 && r.width() > 10 && r.depth() > 10)
    batches_.box(kSolid, {r.cx(), k + h + 1.2f, r.cz()}, {r.width() * 0.3f, 2.4f, r.depth() * 0.3f}, tint(c, 0.7f));
}

void Builder::buildings(const Block& b, ordered& colliders, const Rect& area, bool downtown) {
  // The lot size is a wish: the area is divided into the nearest whole number of lots. An area 64
  // m wide with 20 m lots gives round(3.2) = 3 lots of 21.3 m. At least one lot remains on a small
  // block.
  const int nx = std::max(1, static_cast<int>(std::lround(area.width() / L_.lot)));
  const int nz = std::max(1, static_cast<int>(std::lround(area.depth() / L_.lot)));
  const float cw = area.width() / static_cast<float>(nx), cd = area.depth() / static_cast<float>(nz);
  // Taller towards the middle of the city.
  const Rect w = L_.wallInner();
  // Runs from 1 at the city's centre down to 0 at half the city's width and beyond. Distance is
  // measured from the block's centre, so all buildings of a block share the value.
  const float centrality = 1 - std::min(1.0f, std::hypot(b.rect.cx() - w.cx(), b.rect.cz() - w.cz()) / (0.5f * w.width()));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nz; ++j) {
      // Keeps only the outer ring of lots. With 3 by 3 lots the middle one stays empty, while with
      // two lots or fewer along an axis every lot is on the edge.
      const bool edge = i == 0 || j == 0 || i == nx - 1 || j == nz - 1;
      if (!edge) continue;  // courtyards
      Rect cell{area.x0 + cw * static_cast<float>(i), area.z0 + cd * static_cast<float>(j),
                area.x0 + cw * static_cast<float>(i + 1), area.z0 + cd * static_cast<float>(j + 1)};
      // Street fronts stay on the building line; the other sides step back.
      const float gap = rng_.range(0.6f, 2.4f);
      Rect r{i == 0 ? cell.x0 : cell.x0 + gap, j == 0 ? cell.z0 : cell.z0 + gap, i == nx - 1 ? cell.x1 : cell.x1 - gap,
             j == nz - 1 ? cell.z1 : cell.z1 - gap};
      // Whole bays, so windows end at corners.
      const float bw = std::floor(r.width() / L_.bay) * L_.bay, bd = std::floor(r.depth() / L_.bay) * L_.bay;
      // The trimmed length comes off the side away from the street in the first and last lots.
      // With 4 m bays, a width of 19.8 m becomes 16 m and the other 3.8 m widens the gap behind.
      // The lots need to be well above a bay wide, or nothing is left.
      if (i == 0) r.x1 = r.x0 + bw; else r.x0 = r.x1 - bw;
      if (j == 0) r.z1 = r.z0 + bd; else r.z0 = r.z1 - bd;
      const int* range = downtown ? L_.downtownFloors : L_.lowFloors;
      float lo = static_cast<float>(range[0]), hi = static_cast<float>(range[1]);
      // The centre raises only the lower bound. For a range of 4 to 14 floors and centrality 1 it
      // becomes 4 + 10 * 0.4 = 8, so tall blocks gather in the middle but the maximum stays the
      // same.
      if (downtown) lo += (hi - lo) * 0.4f * centrality;
      const float floors = std::round(rng_.range(lo, hi));
      // The colour is picked by remainder, so the palette must hold at least one entry.
      building(r, floors, L_.buildingPalette[rng_.next() % L_.buildingPalette.size()], colliders);
    }
}

// `towardsRoad` must be a unit vector along the ground, since it is used both as a direction and
// as a distance in metres. The light is a glowing patch in the mesh: no Light component is made,
// and the counter only records lamps.
void Builder::lamp(const Vector3& at, const Vector3& towardsRoad, ordered& props) {
  const Color metal{0.3f, 0.32f, 0.34f, 1};
  const float h = 6.5f;
  batches_.add(kSolid, *Mesh::cylinder(0.09f, h, 5), Matrix4::trs(at + Vector3{0, h / 2, 0}, {}, {1, 1, 1}), metal, at);
  const Vector3 arm = at + Vector3{0, h - 0.1f, 0} + towardsRoad * 0.9f;
  // The boxes have their long side on z, and atan2(x, z) turns that side to the road: +z gives 0
  // degrees and +x gives 90.
  const float yaw = std::atan2(towardsRoad.x, towardsRoad.z) * moto::kRad2Deg;
  batches_.box(kSolid, arm, {0.08f, 0.08f, 1.8f}, metal, yaw);
  batches_.box(kSolid, arm + towardsRoad * 0.8f + Vector3{0, -0.05f, 0}, {0.36f, 0.14f, 0.6f}, metal, yaw);
  // The head's bottom is 0.12 m below the arm's centre and this panel reaches to 0.145 m, so it
  // shows 2.5 cm beneath the metal.
  batches_.box(kGlow, arm + towardsRoad * 0.8f + Vector3{0, -0.13f, 0}, {0.3f, 0.03f, 0.5f}, {1.0f, 0.86f, 0.6f, 1}, yaw);
  // Only the post can be hit; the arm and the head hang about 6 m up and have no collider.
  props.push_back(boxCollider(at + Vector3{0, h / 2, 0}, {0.24f, h, 0.24f}));
  ++scene_.colliders;
  ++out_.lights;
}

// Every part is filed under the foot `at`, so a tree is not shared between chunks. Each tree takes
// two draws from the shared stream, one for the leaf shade and one for the crown's radius. Only
// the trunk gets a collider.
void Builder::tree(const Vector3& at, float s, ordered& props) {
  const Color bark{0.33f, 0.24f, 0.16f, 1};
  const float trunk = 2.6f * s;
  batches_.add(kSolid, *Mesh::cylinder(0.16f * s, trunk, 5), Matrix4::trs(at + Vector3{0, trunk / 2, 0}, {}, {1, 1, 1}), bark, at);
  const Color leaf = tint({0.24f, 0.42f, 0.18f, 1}, rng_.range(0.8f, 1.2f));
  const float r = rng_.range(1.5f, 2.1f) * s;
  // The crown is squashed to 0.85 of its height and centred 0.7 r above the trunk, so its bottom
  // is 0.15 r below the trunk's top. With r = 2 the trunk goes 0.3 m into the leaves and no gap
  // shows.
  batches_.add(kSolid, *Mesh::sphere(r, 7), Matrix4::trs(at + Vector3{0, trunk + r * 0.7f, 0}, {}, {1, 0.85f, 1}), leaf, at);
  batches_.add(kSolid, *Mesh::sphere(r * 0.7f, 6),
               Matrix4::trs(at + Vector3{r * 0.45f, trunk + r * 1.15f, -r * 0.2f}, {}, {1, 0.9f, 1}), tint(leaf, 1.1f), at);
  props.push_back(boxCollider(at + Vector3{0, trunk / 2, 0}, {0.34f * s, trunk, 0.34f * s}));
  ++scene_.colliders;
  ++out_.trees;
}

void Builder::streetFurniture(const Block& b, ordered& props) {
  // Lamps 0.6 m from the kerb; trees between them on the quieter blocks.
  const Rect& r = b.rect;
  // Picks the side of the block nearest to the point. Comparing with == is exact here, because m
  // is a copy of one of the four values. On a tie the earlier test wins, with x before z.
  auto towardsRoad = [&](const Vector3& p) {
    const float dx0 = p.x - r.x0, dx1 = r.x1 - p.x, dz0 = p.z - r.z0, dz1 = r.z1 - p.z;
    const float m = std::min({dx0, dx1, dz0, dz1});
    return m == dx0 ? Vector3{-1, 0, 0} : m == dx1 ? Vector3{1, 0, 0} : m == dz0 ? Vector3{0, 0, -1} : Vector3{0, 0, 1};
  };
  std::vector<Vector3> lamps = ring(r, 0.6f, L_.lightSpacing, 8);
  // The workshop's door stays clear for riding in and out.
  if (b.kind == 'W')
    lamps.erase(std::remove_if(lamps.begin(), lamps.end(),
                               [&](const Vector3& p) { return p.z < r.z0 + 1 && std::abs(p.x - r.cx()) < 12; }),
                lamps.end());
  for (const Vector3& p : lamps) lamp(p, towardsRoad(p), props);
  if (b.kind == 'L' || b.kind == 'P' || b.kind == 'B') {
    // The trees stand on a ring half a metre further in and keep 14 m from the corners, against 8
    // m for the lamps. The lamp list is the filtered one, so lamps that were left out do not block
    // a tree.
    for (const Vector3& p : ring(r, 1.1f, L_.treeSpacing, 14)) {
      bool clear = true;
      for (const Vector3& l : lamps) clear = clear && Vector3::distance(l, p) > 4;
      // The chance is drawn only for a clear spot on a 'B' block, since the tests before it stop
      // the evaluation. About half the clear spots there get a tree, and all of them on the other
      // two kinds.
      if (clear && (b.kind != 'B' || rng_.chance(0.5f))) tree(p, rng_.range(0.85f, 1.15f), props);
    }
  }
  // Bins at corners, boxes by some shop fronts.
  for (const Vector3& p : ring(r, 1.4f, 1000, 6)) binSpots_.push_back(p);
  if (b.kind == 'B') boxSpots_.push_back(Vector3{r.cx(), L_.kerb, r.z0 + L_.pavement - 0.7f});
}

void Builder::park(const Block& b, ordered& props) {
  const Rect in = b.rect.inset(L_.pavement);
  Mesh& m = batches_.at(kFlat, in.cx(), in.cz());
  // The lawn lies 1 cm above the slab, the first path 2 cm and the second 2.1 cm. Those steps give
  // every layer a height of its own, including where the two paths cross.
  quad(m, {in.x0, L_.kerb + 0.01f, in.z0}, {in.width(), 0, 0}, {0, 0, in.depth()}, {0, 1, 0}, {0.33f, 0.52f, 0.25f, 1});
  // Paths crossing it.
  const Color path{0.72f, 0.66f, 0.54f, 1};
  quad(m, {in.x0, L_.kerb + 0.02f, in.cz() - 1.5f}, {in.width(), 0, 0}, {0, 0, 3}, {0, 1, 0}, path);
  quad(m, {in.cx() - 1.5f, L_.kerb + 0.021f, in.z0}, {3, 0, 0}, {0, 0, in.depth()}, {0, 1, 0}, path);
  // This is a number of tries, not of trees: a 60 by 60 m lawn at a density of 0.01 makes 36, and
  // those that fall within 4 m of either path's middle are dropped without a second try.
  const int n = static_cast<int>(in.width() * in.depth() * L_.parkTreeDensity);
  for (int i = 0; i < n; ++i) {
    // Values in braces are evaluated from left to right, so x is drawn before z whatever the
    // compiler.
    Vector3 p{rng_.range(in.x0 + 3, in.x1 - 3), L_.kerb, rng_.range(in.z0 + 3, in.z1 - 3)};
    if (std::abs(p.x - in.cx()) < 4 || std::abs(p.z - in.cz()) < 4) continue;
    tree(p, rng_.range(0.9f, 1.4f), props);
  }
  // Benches.
  for (float s : {-1.0f, 1.0f}) {
    // The bench is centred 2.6 m from the path's middle. The path is 1.5 m wide on each side and
    // the seat 0.25 m deep on each side, so 0.85 m stays free between them.
    Vector3 c{in.cx() + s * 12, L_.kerb, in.cz() + 2.6f};
    batches_.box(kSolid, c + Vector3{0, 0.45f, 0}, {2.0f, 0.08f, 0.5f}, {0.45f, 0.3f, 0.18f, 1});
    batches_.box(kSolid, c + Vector3{0, 0.22f, 0}, {1.8f, 0.44f, 0.1f}, {0.25f, 0.25f, 0.27f, 1});
  }
}

void Builder::stuntPark(const Block& b) {
  // On the block's raised slab: kickers, a table top, a big launch, a quarter
  // ramp wall, a gravel landing and things to knock over.
  const Rect in = b.rect.inset(L_.pavement);
  const float y0 = L_.kerb;
  Mesh& m = batches_.at(kFlat, in.cx(), in.cz());
  quad(m, {in.x0, y0 + 0.01f, in.z0}, {in.width(), 0, 0}, {0, 0, in.depth()}, {0, 1, 0}, {0.52f, 0.52f, 0.5f, 1});
  ordered park = object("CityStuntPark");
  park["children"] = ordered::array();
  const Color ramp{0.93f, 0.74f, 0.16f, 1}, side{0.5f, 0.45f, 0.4f, 1}, deck{0.6f, 0.6f, 0.58f, 1};
  // One counter numbers both kinds of ramp part, so the names run Ramp0, RampBack1, Ramp2 and no
  // number is used twice.
  int n = 0;
  // A ramp's ridden face as a thin box laid along the slope (what the bike
  // touches) and its back as an upright box: both "Ground".
  auto addRamp = [&](const Vector3& lowEdge, float yaw, float width, float len, float angle) {
    // The height follows from the length and the angle. The three kickers of 2.5 m at 12, 18 and
    // 24 degrees rise about 0.53, 0.81 and 1.11 m.
    const float h = len * std::tan(angle * moto::kDeg2Rad);
    wedge(batches_.at(kSolid, lowEdge.x, lowEdge.z), lowEdge, yaw, width, len, h, ramp, side);
    const float slope = std::hypot(len, h), t = 0.3f;
    const Quaternion q = Quaternion::euler(0, yaw, 0);
    const float th = std::atan2(h, len);
    // Starts at the slope's midpoint and moves half the box's thickness inwards, against the
    // slope's normal (0, cos th, -sin th). The top face of the tilted box then lies on the drawn
    // surface; centred on the slope instead, it would stand 15 cm proud of it.
    Vector3 c = lowEdge + q * Vector3{0, h / 2 - t / 2 * std::cos(th), len / 2 + t / 2 * std::sin(th)};
    ordered o = object("Ramp" + std::to_string(n++));
    o["tag"] = "Ground";
    o["position"] = vec(c);
    // A negative pitch lifts the far end, so the box climbs along the ramp's heading.
    o["rotation"] = vec({-th * moto::kRad2Deg, yaw, 0});
    o["components"] = ordered::array({boxCollider({}, {width, t, slope}, "Concrete")});
    park["children"].push_back(o);
    ordered back = object("RampBack" + std::to_string(n++));
    back["tag"] = "Ground";
    // The box is 0.3 m thick and centred 0.15 m before the high end, so its outer face is flush
    // with the drawn back.
    back["position"] = vec(lowEdge + q * Vector3{0, h / 2, len - 0.15f});
    back["rotation"] = vec({0, yaw, 0});
    back["components"] = ordered::array({boxCollider({}, {width, h, 0.3f}, "Concrete")});
    park["children"].push_back(back);
    scene_.colliders += 2;
    return h;
  };
  const float x0 = in.x0 + 10, z0 = in.z0 + 12;
  // Three kickers of rising steepness, side by side.
  for (int i = 0; i < 3; ++i) addRamp({x0 + static_cast<float>(i) * 7, y0, z0}, 0, 4, 2.5f, 12 + 6 * static_cast<float>(i));
  // Table top: up, across, down.
  {
    // At 15 degrees over 6 m the deck is about 1.61 m high. The whole obstacle is 6 + 8 + 6 = 20 m
    // long.
    const float len = 6, ang = 15, h = len * std::tan(ang * moto::kDeg2Rad), top = 8;
    const Vector3 start{in.cx() + 14, y0, z0};
    addRamp(start, 0, 5, len, ang);
    Vector3 c = start + Vector3{0, h / 2, len + top / 2};
    batches_.box(kSolid, c, {5, h, top}, deck);
    ordered t = object("TableTop");
    t["tag"] = "Ground";
    t["position"] = vec(c);
    t["components"] = ordered::array({boxCollider({}, {5, h, top}, "Concrete")});
    park["children"].push_back(t);
    ++scene_.colliders;
    // The way down is the same ramp turned round. Its low edge lies 20 m from the start and it
    // climbs back 6 m, so its top meets the deck's far edge at 14 m.
    addRamp(start + Vector3{0, 0, 2 * len + top}, 180, 5, len, ang);
  }
  // The big launch towards the gravel.
  addRamp({in.x0 + 14, y0, in.cz() + 6}, 90, 5, 9, 24);
  // The launch starts at 14 m, is 9 m long and heads along +x, so its lip is at 23 m. The gravel
  // begins at 34 m, which leaves 11 m to fly over.
  const Rect gravel{in.x0 + 34, in.cz() - 4, in.x0 + 62, in.cz() + 18};
  quad(m, {gravel.x0, y0 + 0.02f, gravel.z0}, {gravel.width(), 0, 0}, {0, 0, gravel.depth()}, {0, 1, 0}, {0.55f, 0.47f, 0.36f, 1});
  // A steep wall to ride up at the far side.
  addRamp({in.cx(), y0, in.z1 - 16}, 0, 14, 7, 38);
  // The JSON value is copied into the list, so the park must have all its children by now.
  scene_.objects.push_back(park);
  // Cones in a slalom and a stack of boxes.
  for (int i = 0; i < 8; ++i) coneSpots_.push_back({in.x0 + 14 + static_cast<float>(i) * 5, y0 + 0.02f, in.z1 - 30});
  // Rows of 3, 2 and 1 boxes. Each row is 0.8 m higher and shifted by 0.42 m, about half the 0.85
  // m between neighbours, so a box rests on two below.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3 - i; ++j)
      boxSpots_.push_back({in.cx() + 20 + static_cast<float>(j) * 0.85f + static_cast<float>(i) * 0.42f, y0 + 0.02f + static_cast<float>(i) * 0.8f,
                           in.cz() + 2});
  // Where the dust of the gravel is kicked up.
  ordered g = object("Gravel");
  g["tag"] = "Ground";
  g["position"] = vec({gravel.cx(), y0 + 0.02f, gravel.cz()});
  // The collider is 2 cm thick and lowered by half of that, so its top is level with the drawn
  // gravel. Being an object of its own lets the game tell this surface from the slab beneath.
  g["components"] = ordered::array({boxCollider({0, -0.01f, 0}, {gravel.width(), 0.02f, gravel.depth()}, "Concrete")});
  scene_.objects.push_back(g);
  ++scene_.colliders;
  for (int i = 0; i < 6; ++i) boxSpots_.push_back({gravel.x0 + 4 + static_cast<float>(i) * 4, y0 + 0.03f, gravel.z1 - 3});
}

void Builder::hills(const Block& b) {
  // Rolling grass inside the block's ring of pavement, meeting the pavement's
  // height at its edge.
  const Rect in = b.rect.inset(L_.pavement);
  const float k = L_.kerb;
  // The hills' shape uses a private generator seeded from the layout and the block's place, so it
  // does not depend on how many numbers other blocks have drawn. Row 2, column 3 adds 197 to the
  // seed term.
  Rng r(L_.seed * 31u + static_cast<uint32_t>(b.row * 97 + b.col));
  struct Bump {
    float x, z, radius, height;
  };
  std::vector<Bump> bumps;
  for (int i = 0; i < 4; ++i)
    bumps.push_back({r.range(in.x0 + 20, in.x1 - 20), r.range(in.z0 + 20, in.z1 - 20), r.range(16, 28), r.range(0.5f, 1.0f)});
  auto height = [&](float x, float z) {
    float h = 0;
    for (const Bump& u : bumps) {
      float d = std::hypot(x - u.x, z - u.z) / u.radius;
      // A raised cosine: the full height at the bump's centre, half of it at half the radius, and
      // 0 with no crease at the rim. Taking the maximum instead of the sum keeps overlapping bumps
      // from growing past the tallest one.
      if (d < 1) h = std::max(h, u.height * 0.5f * (1 + std::cos(d * moto::kPi)));
    }
    const float edge = std::min({x - in.x0, in.x1 - x, z - in.z0, in.z1 - z});
    // The outer 14 m fade to the pavement through a smoothstep. At the edge the factor is 0, and 7
    // m in it is 0.5 * 0.5 * (3 - 1) = 0.5. Points beyond the edge clamp to 0, so the normals at
    // the rim can sample outside.
    const float fall = std::clamp(edge / 14.0f, 0.0f, 1.0f);
    return k + L_.hillHeight * h * fall * fall * (3 - 2 * fall);
  };
  const int nx = std::max(2, static_cast<int>(std::lround(in.width() / L_.hillGrid)));
  const int nz = std::max(2, static_cast<int>(std::lround(in.depth() / L_.hillGrid)));
  Mesh& m = batches_.at(kFlat, in.cx(), in.cz());
  // The chunk's mesh may already hold other pieces, so the drawn indices need this offset. The
  // physics mesh starts empty and uses the plain grid numbers.
  const uint32_t base = static_cast<uint32_t>(m.positions.size());
  json verts = json::array(), idx = json::array();
  for (int j = 0; j <= nz; ++j)
    for (int i = 0; i <= nx; ++i) {
      const float x = in.x0 + in.width() * static_cast<float>(i) / static_cast<float>(nx);
      const float z = in.z0 + in.depth() * static_cast<float>(j) / static_cast<float>(nz);
      const float y = height(x, z), e = 0.5f;
      // The normal comes from the height differences over 1 m in x and in z. On flat ground both
      // are 0 and it points straight up; on a slope it leans to the lower side.
      const Vector3 n = Vector3{height(x - e, z) - height(x + e, z), 2 * e, height(x, z - e) - height(x, z + e)}.normalized();
      m.positions.push_back({x, y, z});
      m.normals.push_back(n);
      m.uvs.push_back({0, 0});
      // Higher ground is drawn lighter, from 0.9 at the pavement's level to 1.1 at the full hill
      // height. The floor of 1 keeps the division defined when the layout sets the height to 0.
      const float shade = 0.9f + 0.2f * std::clamp((y - k) / std::max(1.0f, L_.hillHeight), 0.0f, 1.0f);
      m.colors.push_back(tint({0.32f, 0.5f, 0.23f, 1}, shade));
      verts.push_back({round3(x), round3(y), round3(z)});
    }
  const uint32_t stride = static_cast<uint32_t>(nx + 1);
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nx; ++i) {
      // The corners of one grid cell: a and bq are on the nearer row in z, d and e on the next.
      // The shared edge a to e splits the cell into two triangles.
      const uint32_t a = static_cast<uint32_t>(j) * stride + static_cast<uint32_t>(i), bq = a + 1, d = a + stride, e = d + 1;
      // Facing up: cross(b - a, c - a) along +y.
      for (auto [p, q, s] : {std::tuple{a, d, e}, std::tuple{a, e, bq}}) {
        m.indices.insert(m.indices.end(), {base + p, base + q, base + s});
        idx.insert(idx.end(), {p, q, s});
      }
    }
  const std::string name = "CityHills_" + std::to_string(b.row) + "_" + std::to_string(b.col);
  json phys{{"vertices", verts}, {"indices", idx}};
  const std::string text = phys.dump();
  // The file's name and the collider's mesh name must stay the same string, as that is the only
  // link between them. The vertices are city coordinates, so the object carries no position.
  out_.files["physics/meshes/" + name + ".json"] = std::vector<uint8_t>(text.begin(), text.end());
  ordered o = object(name);
  o["tag"] = "Ground";
  o["components"] = ordered::array({{{"type", "MeshCollider"}, {"mesh", name}, {"sharedMaterial", "Asphalt"}}});
  scene_.objects.push_back(o);
  ++scene_.colliders;
  // A few trees on the slopes.
  ordered trees = object(name + "_Trees");
  ordered tc = ordered::array();
  for (int i = 0; i < 10; ++i) {
    Vector3 p{r.range(in.x0 + 6, in.x1 - 6), 0, r.range(in.z0 + 6, in.z1 - 6)};
    // Sinks the foot by 10 cm, or the downhill side of the trunk would hang in the air on a slope.
    p.y = height(p.x, p.z) - 0.1f;
    // The place and scale come from the hill's own generator, but tree() still draws its shade and
    // radius from the shared stream. Changing the number of trees here therefore alters what is
    // built afterwards.
    tree(p, r.range(0.9f, 1.3f), tc);
  }
  trees["components"] = tc;
  scene_.objects.push_back(trees);
}

void Builder::workshop(const Block& b, ordered& colliders) {
  // A garage open to the southern street, its pad marked on the floor; the
  // rest of the block is low buildings along the north side.
  const Rect in = b.rect.inset(L_.pavement);
  // The garage is 16 m wide, 14 m deep and 6 m high inside a 0.4 m shell. garageInside() gets the
  // same numbers, so the fittings follow when they change.
  const float k = L_.kerb, w = 16, d = 14, h = 6, t = 0.4f;
  const Vector3 front{in.cx(), k, in.z0 + 4};  // the door's centre on the floor
  const Color wallC{0.36f, 0.42f, 0.5f, 1}, roofC{0.25f, 0.27f, 0.3f, 1};
  struct Part {
    Vector3 c, s;
  };
  const Part parts[4] = {{front + Vector3{-w / 2 + t / 2, h / 2, d / 2}, {t, h, d}},
                         {front + Vector3{w / 2 - t / 2, h / 2, d / 2}, {t, h, d}},
                         {front + Vector3{0, h / 2, d - t / 2}, {w, h, t}},
                         {front + Vector3{0, h + t / 2, d / 2}, {w, t, d}}};
  for (const Part& p : parts) {
    // The roof is recognised by its place in the array, so it has to remain the fourth part.
    batches_.box(kSolid, p.c, p.s, &p == &parts[3] ? roofC : wallC);
    colliders.push_back(boxCollider(p.c, p.s, "Concrete"));
    ++scene_.colliders;
  }
  // Lintel with the sign, floor markings and lamps under the roof.
  batches_.box(kSolid, front + Vector3{0, h - 0.6f, 0.2f}, {w, 1.2f, 0.4f}, wallC);
  Mesh& glow = batches_.at(kGlow, front.x, front.z);
  // The outline is 12 mm above the slab, and garageInside() lays its floor at 6 mm, which keeps
  // the pad visible on top. `front` already contains the kerb's height, so it is subtracted again
  // below.
  const float pw = 3.2f, pd = 6.0f, e = 0.15f, y = k + 0.012f;
  const Vector3 padC = front + Vector3{0, 0, d / 2};
  const Color pad{0.2f, 0.85f, 1.0f, 1};
  quad(glow, padC + Vector3{-pw / 2, y - k, -pd / 2}, {pw, 0, 0}, {0, 0, e}, {0, 1, 0}, pad);
  quad(glow, padC + Vector3{-pw / 2, y - k, pd / 2 - e}, {pw, 0, 0}, {0, 0, e}, {0, 1, 0}, pad);
  quad(glow, padC + Vector3{-pw / 2, y - k, -pd / 2}, {e, 0, 0}, {0, 0, pd}, {0, 1, 0}, pad);
  quad(glow, padC + Vector3{pw / 2 - e, y - k, -pd / 2}, {e, 0, 0}, {0, 0, pd}, {0, 1, 0}, pad);
  for (float x : {-4.0f, 0.0f, 4.0f}) batches_.box(kGlow, front + Vector3{x, h - 0.05f, d / 2}, {0.3f, 0.06f, 3}, {1, 0.97f, 0.9f, 1});
  garageInside(front, w, d, h, t, colliders);
  // The children are placed relative to the door's centre. OficinaPlace sits at z = d / 2, the
  // same point as the pad's centre, so the held bike and the painted outline move together. The
  // sign is 5 cm in front of the lintel's face.
  ordered o = object("Oficina");
  o["position"] = vec(front);
  ordered place = object("OficinaPlace");
  place["// why"] = "where the workshop holds the bike, facing into the garage";
  place["position"] = vec({0, 0.35f, d / 2});
  ordered sign = object("Sign");
  sign["position"] = vec({0, h - 0.6f, -0.05f});
  sign["components"] = ordered::array({{{"type", "TextMesh"},
                                        {"text", "OFICINA"},
                                        {"characterSize", 0.9},
                                        {"anchor", 4},
                                        {"color", ordered::array({1.0, 0.85, 0.3})}}});
  o["children"] = ordered::array({place, sign});
  scene_.objects.push_back(o);
  // Low buildings along the north edge.
  Rect north{in.x0, in.z1 - 22, in.x1, in.z1};
  const int n = std::max(1, static_cast<int>(std::lround(north.width() / L_.lot)));
  for (int i = 0; i < n; ++i) {
    const float cw = north.width() / static_cast<float>(n);
    // Each building gives up 1 m on both sides, so neighbours start at least 2 m apart. Trimming
    // to whole bays then keeps the west and north faces in place and pulls in the other two.
    Rect r{north.x0 + cw * static_cast<float>(i) + 1, north.z0, north.x0 + cw * static_cast<float>(i + 1) - 1, north.z1};
    r.x1 = r.x0 + std::floor(r.width() / L_.bay) * L_.bay;
    r.z0 = r.z1 - std::floor(r.depth() / L_.bay) * L_.bay;
    building(r, std::round(rng_.range(2, 4)), L_.buildingPalette[rng_.next() % L_.buildingPalette.size()], colliders);
  }
}

void Builder::garageInside(const Vector3& front, float w, float d, float h, float t, ordered& colliders) {
  // What a workshop holds, along its walls so the pad and the way to the door
  // stay clear: pillars and roof beams, a dark dado under a yellow line, a
  // bench under a pegboard of tools, a tool chest, shelves of boxes and tins,
  // tyres on a rack and in a stack, drums, and lamps over the work. Merged into
  // the chunk meshes like the rest of the city (no draw call of its own); what
  // a bike could run into has a box collider. Nothing random: the rest of the
  // city draws the same numbers as before.
  auto at = [&](float x, float y, float z) { return front + Vector3{x, y, z}; };
  // These helpers share one frame: x from the door's middle, y up from the floor and z inwards
  // from the door. `solid` and `glow` only draw, so anything that should stop a bike needs a
  // `collider` call as well.
  auto solid = [&](float x, float y, float z, Vector3 size, const Color& c) { batches_.box(kSolid, at(x, y, z), size, c); };
  auto glow = [&](float x, float y, float z, Vector3 size, const Color& c) { batches_.box(kGlow, at(x, y, z), size, c); };
  auto shape = [&](const Mesh& m, float x, float y, float z, const Quaternion& q, const Color& c) {
    batches_.add(kSolid, m, Matrix4::trs(at(x, y, z), q, {1, 1, 1}), c, at(x, y, z));
  };
  auto collider = [&](float x, float y, float z, Vector3 size) {
    colliders.push_back(boxCollider(at(x, y, z), size, "Concrete"));
    ++scene_.colliders;
  };
  // For the 16 by 14 m garage these are -7.6, 7.6 and 13.6. Fittings are placed from them, so they
  // stay against the walls if the size changes.
  const float left = -w / 2 + t, right = w / 2 - t, back = d - t;  // the inner faces
  const Color dado{0.2f, 0.23f, 0.28f, 1}, stripe{0.95f, 0.74f, 0.14f, 1}, pillar{0.29f, 0.33f, 0.4f, 1};
  const Color metal{0.2f, 0.21f, 0.23f, 1}, chrome{0.74f, 0.75f, 0.78f, 1}, wood{0.56f, 0.39f, 0.22f, 1};
  const Color red{0.72f, 0.1f, 0.08f, 1}, board{0.63f, 0.52f, 0.38f, 1}, rubber{0.07f, 0.07f, 0.08f, 1};
  const Color steelBlue{0.18f, 0.3f, 0.55f, 1}, cardboard{0.62f, 0.47f, 0.3f, 1}, lamp{1.0f, 0.96f, 0.86f, 1};
  // Walls: the dado and its line on the three inner faces, pillars, beams.
  solid(left + 0.02f, 0.55f, d / 2, {0.04f, 1.1f, d - 0.1f}, dado);
  solid(right - 0.02f, 0.55f, d / 2, {0.04f, 1.1f, d - 0.1f}, dado);
  solid(0, 0.55f, back - 0.02f, {w - 2 * t, 1.1f, 0.04f}, dado);
  solid(left + 0.03f, 1.14f, d / 2, {0.05f, 0.08f, d - 0.1f}, stripe);
  solid(right - 0.03f, 1.14f, d / 2, {0.05f, 0.08f, d - 0.1f}, stripe);
  solid(0, 1.14f, back - 0.03f, {w - 2 * t, 0.08f, 0.05f}, stripe);
  // The pillars stand at 3.5, 7 and 10.5 m in a 14 m garage. The comparison inside is exact,
  // because both sides come from the same expression d * 0.5f.
  for (float z : {d * 0.25f, d * 0.5f, d * 0.75f}) {
    solid(left + 0.12f, h / 2, z, {0.24f, h, 0.36f}, pillar);
    solid(right - 0.12f, h / 2, z, {0.24f, h, 0.36f}, pillar);
    if (z != d * 0.5f) solid(0, h - 0.2f, z, {w - 2 * t, 0.4f, 0.24f}, pillar);  // clear of the middle lamps
  }
  for (float x : {-w / 4, w / 4}) solid(x, h / 2, back - 0.12f, {0.36f, h, 0.24f}, pillar);
  // The floor: sealed concrete, darker than the pavement outside.
  Mesh& flat = batches_.at(kFlat, front.x, front.z + d / 2);
  // Starts 0.45 m inside the door, behind the lintel, and ends at the back wall's inner face. At 6
  // mm it covers the pavement but stays under the pad's outline.
  quad(flat, at(left, 0.006f, 0.45f), {right - left, 0, 0}, {0, 0, back - 0.45f}, {0, 1, 0}, {0.5f, 0.52f, 0.54f, 1});
  // The bench along the back wall, left of the middle, and its pegboard.
  const float benchLength = 3.2f, bx = left + 0.1f + benchLength / 2, bz = back - 0.42f;
  solid(bx, 0.9f, bz, {benchLength, 0.08f, 0.8f}, wood);
  for (float sx : {-1.5f, 1.5f})
    for (float sz : {-0.33f, 0.33f}) solid(bx + sx, 0.43f, bz + sz, {0.07f, 0.86f, 0.07f}, metal);
  solid(bx, 0.22f, bz, {benchLength - 0.1f, 0.04f, 0.72f}, metal);
  solid(bx - 1.0f, 0.55f, bz, {1.0f, 0.62f, 0.72f}, red);  // drawers
  for (float y : {0.4f, 0.6f, 0.8f}) solid(bx - 1.0f, y, bz - 0.365f, {0.9f, 0.012f, 0.01f}, metal);
  solid(bx + 0.9f, 1.02f, bz - 0.1f, {0.18f, 0.16f, 0.26f}, metal);  // the vice
  solid(bx + 0.9f, 1.14f, bz - 0.24f, {0.22f, 0.08f, 0.05f}, steelBlue);
  solid(bx - 0.4f, 1.05f, bz, {0.55f, 0.22f, 0.26f}, red);  // a toolbox on it
  solid(bx - 0.4f, 1.2f, bz, {0.3f, 0.04f, 0.04f}, metal);
  shape(*Mesh::cylinder(0.07f, 0.22f, 8), bx + 1.2f, 1.05f, bz + 0.1f, {}, {0.9f, 0.72f, 0.1f, 1});
  shape(*Mesh::cylinder(0.05f, 0.18f, 8), bx + 1.38f, 1.03f, bz - 0.15f, {}, {0.15f, 0.45f, 0.2f, 1});
  // The bench top is 0.08 m thick and centred at 0.9 m, so it ends at 0.94 m. The collider fills
  // everything from the floor to there, including the open space between the legs.
  collider(bx, 0.47f, bz, {benchLength, 0.94f, 0.8f});
  solid(bx, 1.9f, back - 0.02f, {3.0f, 1.3f, 0.03f}, board);
  // Tools on it: spanners largest to smallest, screwdrivers, a hammer.
  for (int i = 0; i < 6; ++i) {
    // The six lengths go from 0.42 m down to 0.22 m in steps of 4 cm. All hang around the same
    // middle height, and the head is put at the upper end.
    const float x = bx - 1.3f + static_cast<float>(i) * 0.2f, len = 0.42f - static_cast<float>(i) * 0.04f;
    solid(x, 1.95f, back - 0.05f, {0.035f, len, 0.02f}, chrome);
    solid(x, 1.95f + len / 2, back - 0.05f, {0.08f, 0.05f, 0.02f}, chrome);
  }
  const Color handles[4] = {red, {0.95f, 0.8f, 0.1f, 1}, steelBlue, {0.1f, 0.55f, 0.25f, 1}};
  for (int i = 0; i < 4; ++i) {
    const float x = bx + 0.0f + static_cast<float>(i) * 0.16f;
    solid(x, 2.15f, back - 0.05f, {0.045f, 0.13f, 0.04f}, handles[i]);
    solid(x, 1.98f, back - 0.05f, {0.012f, 0.2f, 0.012f}, chrome);
  }
  solid(bx + 0.95f, 1.9f, back - 0.05f, {0.035f, 0.34f, 0.03f}, wood);
  solid(bx + 0.95f, 2.08f, back - 0.06f, {0.16f, 0.06f, 0.05f}, metal);
  // A torus lies flat by default, as in the tyre stack further down. Turning it 90 degrees about x
  // stands it against the back wall, and turning about z does the same for the side wall's rack.
  shape(*Mesh::torus(0.16f, 0.025f, 16, 6), bx + 1.2f, 1.95f, back - 0.06f, Quaternion::euler(90, 0, 0), {0.85f, 0.25f, 0.1f, 1});
  solid(bx, 2.72f, back - 0.2f, {1.6f, 0.08f, 0.32f}, metal);  // the bench's lamp
  glow(bx, 2.67f, back - 0.2f, {1.5f, 0.03f, 0.24f}, lamp);
  // A tool chest on wheels right of the middle, its drawers lined.
  const float cx = w / 4 + 1.6f, cz = back - 0.34f;
  solid(cx, 0.58f, cz, {1.2f, 0.96f, 0.6f}, red);
  solid(cx, 1.3f, cz + 0.04f, {1.1f, 0.46f, 0.5f}, red);
  for (float y : {0.3f, 0.5f, 0.68f, 0.84f, 1.2f, 1.38f}) {
    // The upper part of the chest is shallower, so its front is at 0.21 m against 0.3 m for the
    // lower one. The height 1.1 decides which front a line belongs to.
    solid(cx, y, cz - (y > 1.1f ? 0.22f : 0.305f), {1.06f, 0.014f, 0.01f}, metal);
    solid(cx, y - 0.06f, cz - (y > 1.1f ? 0.23f : 0.315f), {0.36f, 0.025f, 0.02f}, chrome);
  }
  for (float sx : {-0.5f, 0.5f}) shape(*Mesh::cylinder(0.05f, 0.04f, 8), cx + sx, 0.05f, cz, Quaternion::euler(0, 0, 90), rubber);
  collider(cx, 0.78f, cz, {1.2f, 1.56f, 0.62f});
  // Shelves along the right wall, near the back: boxes, tins, a helmet.
  const float sx0 = right - 0.32f, sz = back - 1.5f, sl = 2.6f;  // clear of the last pillar
  for (float dz : {-sl / 2, sl / 2})
    for (float dx : {-0.28f, 0.28f}) solid(sx0 + dx, 1.2f, sz + dz, {0.05f, 2.4f, 0.05f}, steelBlue);
  for (float y : {0.15f, 0.8f, 1.45f, 2.1f}) solid(sx0, y, sz, {0.6f, 0.03f, sl}, {0.58f, 0.6f, 0.62f, 1});
  // Each row holds the underside's height, the offset along the shelf, the length and the height.
  // The undersides are 2 cm above a shelf's middle; half the shelf is 1.5 cm, so a box clears it
  // by 5 mm.
  const float boxes[][4] = {{0.82f, -1.0f, 0.5f, 0.34f}, {0.82f, -0.4f, 0.42f, 0.28f}, {1.47f, 0.6f, 0.48f, 0.36f},
                            {1.47f, 1.1f, 0.36f, 0.24f}, {2.12f, -0.9f, 0.5f, 0.3f}, {0.17f, 0.9f, 0.6f, 0.45f}};
  for (const auto& b : boxes) solid(sx0, b[0] + b[3] / 2, sz + b[1], {0.46f, b[3], b[2]}, cardboard);
  const Color tins[3] = {red, {0.95f, 0.8f, 0.1f, 1}, {0.2f, 0.5f, 0.8f, 1}};
  for (int i = 0; i < 5; ++i)
    shape(*Mesh::cylinder(0.08f, 0.24f, 8), sx0 - 0.1f, 0.82f + 0.12f, sz + 0.3f + 0.2f * static_cast<float>(i), {}, tins[i % 3]);
  shape(*Mesh::sphere(0.16f, 10), sx0, 1.47f + 0.14f, sz - 0.9f, {}, {0.92f, 0.92f, 0.95f, 1});
  collider(sx0, 1.2f, sz, {0.62f, 2.4f, sl});
  // Tyres: a stack on the floor before the shelves, and a row on a wall rack.
  const Mesh tyre = *Mesh::torus(0.24f, 0.09f, 16, 8);
  const float stackZ = d * 0.75f - 0.9f;  // before the pillar
  // The tube's radius is 0.09 m, so a tyre is 0.18 m thick and number i is centred at 0.09 + 0.18
  // i. Four of them reach 0.72 m, the height of the collider below.
  for (int i = 0; i < 4; ++i) shape(tyre, right - 0.5f, 0.09f + 0.18f * static_cast<float>(i), stackZ, {}, rubber);
  collider(right - 0.5f, 0.36f, stackZ, {0.68f, 0.72f, 0.68f});
  solid(left + 0.08f, 1.62f, d * 0.62f, {0.1f, 0.06f, 3.0f}, metal);
  for (int i = 0; i < 4; ++i)
    shape(tyre, left + 0.2f, 1.45f, d * 0.62f - 1.05f + 0.7f * static_cast<float>(i), Quaternion::euler(0, 0, 90), rubber);
  // Drums in the front left corner, one with a funnel.
  for (const auto& [x, z, c] : {std::tuple{left + 0.45f, 1.3f, steelBlue}, std::tuple{left + 0.45f, 2.0f, red}}) {
    shape(*Mesh::cylinder(0.3f, 0.9f, 12), x, 0.45f, z, {}, c);
    collider(x, 0.45f, z, {0.6f, 0.9f, 0.6f});
  }
  // Turned upside down, the cone points into the drum and reads as a funnel. It shares x and z
  // with the second drum, and its centre is at the drum's top.
  shape(*Mesh::cone(0.12f, 0.16f, 8), left + 0.45f, 0.9f, 2.0f, Quaternion::euler(180, 0, 0), metal);
  // Lamps over the shelves and the chest, under the beams.
  for (const auto& [x, z] : {std::pair{right - 0.9f, sz}, std::pair{cx, back - 1.0f}}) {
    solid(x, h - 0.25f, z, {0.03f, 0.5f, 0.03f}, metal);
    solid(x, h - 0.5f, z, {0.5f, 0.12f, 0.5f}, metal);
    glow(x, h - 0.57f, z, {0.42f, 0.03f, 0.42f}, lamp);
  }
}

// Gives a block three child objects, for pavement, buildings and furniture, and chooses its
// content by kind. Parks fill the furniture list, while hills and stunt parks also add top-level
// objects of their own.
void Builder::block(const Block& b) {
  ordered o = object("CityBlock_" + std::to_string(b.row) + "_" + std::to_string(b.col));
  ordered ground = object("Pavement");
  ground["tag"] = "Ground";
  ordered groundC = ordered::array();
  ordered solid = object("Buildings");
  ordered solidC = ordered::array();
  ordered furniture = object("Furniture");
  ordered furnC = ordered::array();
  const Color paving{0.62f, 0.61f, 0.58f, 1};
  if (b.kind == 'H') {
    // Only a ring of pavement: the hill fills the middle.
    const Rect& r = b.rect;
    const float p = L_.pavement, k = L_.kerb;
    // Two full-width strips and two shortened ones, so the corners belong to one strip each. A
    // full slab would put a flat collider beneath the hill's own surface.
    const Rect ringParts[4] = {{r.x0, r.z0, r.x1, r.z0 + p}, {r.x0, r.z1 - p, r.x1, r.z1}, {r.x0, r.z0 + p, r.x0 + p, r.z1 - p},
                               {r.x1 - p, r.z0 + p, r.x1, r.z1 - p}};
    for (const Rect& q : ringParts) {
      groundC.push_back(boxCollider({q.cx(), k / 2, q.cz()}, {q.width(), k, q.depth()}, "Concrete"));
      ++scene_.colliders;
      Mesh& m = batches_.at(kFlat, q.cx(), q.cz());
      quad(m, {q.x0, k, q.z0}, {q.width(), 0, 0}, {0, 0, q.depth()}, {0, 1, 0}, paving);
    }
    const Color kerbC{0.74f, 0.73f, 0.7f, 1};
    Mesh& m = batches_.at(kFlat, r.cx(), r.cz());
    quad(m, {r.x0, 0, r.z0}, {r.width(), 0, 0}, {0, k, 0}, {0, 0, -1}, kerbC);
    quad(m, {r.x1, 0, r.z1}, {-r.width(), 0, 0}, {0, k, 0}, {0, 0, 1}, kerbC);
    quad(m, {r.x0, 0, r.z1}, {0, 0, -r.depth()}, {0, k, 0}, {-1, 0, 0}, kerbC);
    quad(m, {r.x1, 0, r.z0}, {0, 0, r.depth()}, {0, k, 0}, {1, 0, 0}, kerbC);
    hills(b);
  } else {
    pavementSlab(b, groundC, paving);
  }
  switch (b.kind) {
    case 'B': buildings(b, solidC, b.rect.inset(L_.pavement), true); break;
    case 'L': buildings(b, solidC, b.rect.inset(L_.pavement), false); break;
    case 'P': park(b, furnC); break;
    case 'S': stuntPark(b); break;
    case 'W': workshop(b, solidC); break;
    default: break;
  }
  // Runs for each kind, also one the switch does not know, so such a block still gets pavement,
  // lamps and bin spots. It has to come before the lists are copied into the objects below.
  streetFurniture(b, furnC);
  ground["components"] = groundC;
  solid["components"] = solidC;
  furniture["components"] = furnC;
  o["children"] = ordered::array({ground, solid, furniture});
  scene_.objects.push_back(o);
}

void Builder::streets() {
  // Markings: a dashed centre line, solid lines between the lanes and the
  // parking strips, zebra crossings on every arm of every junction; the
  // boulevard's planted median instead of a centre line.
  const Color white{0.92f, 0.92f, 0.9f, 1}, yellow{0.95f, 0.78f, 0.2f, 1};
  const float y = 0.006f, zebraDepth = 3.0f, zebraGap = 1.0f;
  ordered median = object("CityMedian");
  median["tag"] = "Ground";
  ordered medianC = ordered::array();
  ordered medianTrees = object("CityMedianTrees");
  ordered medianTreeC = ordered::array();
  for (const Segment& s : L_.segments()) {
    // Along the street: a; across: b.
    auto P = [&](float a, float b) { return s.alongZ ? Vector3{s.centre + b, y, a} : Vector3{a, y, s.centre + b}; };
    const Vector3 along = s.alongZ ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
    const Vector3 across = s.alongZ ? Vector3{1, 0, 0} : Vector3{0, 0, 1};
    // Draws a flat rectangle given along and across the street, so the same code serves both
    // directions. It belongs to the chunk at its middle on the centre line, even when it is long.
    auto strip = [&](float a0, float a1, float b0, float b1, const Color& c) {
      Mesh& m = batches_.at(kFlat, P((a0 + a1) / 2, 0).x, P((a0 + a1) / 2, 0).z);
      Vector3 p0 = P(a0, b0);
      Vector3 ra = along * (a1 - a0), rb = across * (b1 - b0);
      quad(m, p0, s.alongZ ? rb : ra, s.alongZ ? ra : rb, {0, 1, 0}, c);
    };
    // Lines start 4 m from each end of the segment, past the 3 m zebra and a 1 m gap.
    const float a0 = s.from + zebraDepth + zebraGap, a1 = s.to - zebraDepth - zebraGap;
    const float hw = s.halfWidth;
    // Zebras at both ends.
    for (float start : {s.from + 0.5f, s.to - 0.5f - zebraDepth}) {
      // Bars 0.5 m wide repeat every metre. For a half width of 6 they start at -5.4 and the last
      // starts at 4.6, which makes 11; one more would end at 6.1, beyond the limit of 5.6.
      for (float b = -hw + 0.6f; b + 0.5f <= hw - 0.4f; b += 1.0f) strip(start, start + zebraDepth, b, b + 0.5f, white);
      // Stop line before the zebra.
      const bool nearEnd = start > s.from + 1;
      const float stopA = nearEnd ? start - 0.7f : start + zebraDepth + 0.3f;
      strip(stopA, stopA + 0.4f, nearEnd ? 0.1f : -hw + 0.3f, nearEnd ? hw - 0.3f : -0.1f, white);
    }
    if (s.boulevard) {
      const float m = L_.boulevardMedian * 0.5f;
      const Vector3 c = P((a0 + a1) / 2, 0);
      const float len = a1 - a0;
      Vector3 size = s.alongZ ? Vector3{2 * m, L_.kerb, len} : Vector3{len, L_.kerb, 2 * m};
      medianC.push_back(boxCollider({c.x, L_.kerb / 2, c.z}, size, "Concrete"));
      ++scene_.colliders;
      batches_.box(kSolid, {c.x, L_.kerb / 2, c.z}, size, {0.7f, 0.69f, 0.66f, 1});
      strip(a0 + 0.3f, a1 - 0.3f, -m + 0.3f, m - 0.3f, {0.3f, 0.5f, 0.23f, 1});
      // Lift the grass to the median's top.
      for (float a = a0 + 6; a < a1 - 4; a += L_.treeSpacing) tree(P(a, 0) + Vector3{0, L_.kerb - y, 0}, 1.1f, medianTreeC);
      // Counted from the middle, each side has a yellow edge line, a dashed lane line and a solid
      // line by the kerb. With a half median of 2 m and lanes of 3.5 m they lie at 2.3, 5.5 and 9
      // m.
      for (float side : {-1.0f, 1.0f}) {
        strip(a0, a1, side * (m + 0.3f) - 0.075f, side * (m + 0.3f) + 0.075f, yellow);
        for (float a = a0; a + 3 < a1; a += 9)
          strip(a, a + 3, side * (m + L_.laneWidth) - 0.075f, side * (m + L_.laneWidth) + 0.075f, white);
        strip(a0, a1, side * (m + 2 * L_.laneWidth) - 0.075f, side * (m + 2 * L_.laneWidth) + 0.075f, white);
      }
    } else {
      // Dashes of 3 m with 6 m between them. One that would reach the end of the marked stretch is
      // left out, not shortened.
      for (float a = a0; a + 3 < a1; a += 9) strip(a, a + 3, -0.075f, 0.075f, white);
      for (float side : {-1.0f, 1.0f})
        strip(a0, a1, side * L_.laneWidth - 0.06f, side * L_.laneWidth + 0.06f, white);
    }
  }
  median["components"] = medianC;
  medianTrees["components"] = medianTreeC;
  scene_.objects.push_back(median);
  scene_.objects.push_back(medianTrees);
}

// Draws the car into the chunk meshes in city coordinates, so it is static scenery, and appends
// exactly one collider, whose centre is relative to `at`. The box size is not turned, so the
// caller has to put the yaw on the object.
void Builder::car(const Vector3& at, float yaw, const Color& c, ordered& colliders) {
  const Quaternion q = Quaternion::euler(0, yaw, 0);
  auto place = [&](const Vector3& local) { return at + q * local; };
  batches_.box(kSolid, place({0, 0.62f, 0}), {1.8f, 0.7f, 4.3f}, c, yaw);
  batches_.box(kSolid, place({0, 1.22f, -0.2f}), {1.62f, 0.52f, 2.3f}, tint(c, 0.85f), yaw);
  const Color glass{0.12f, 0.15f, 0.2f, 1}, tyre{0.06f, 0.06f, 0.06f, 1};
  // The glass is 4 cm wider than the cabin but shorter and lower, so it shows only as side windows
  // framed by the body colour.
  batches_.box(kSolid, place({0, 1.2f, -0.2f}), {1.66f, 0.4f, 2.1f}, glass, yaw);
  // Each axle's pair of wheels as one dark block: cheap, and reads as wheels.
  for (float z : {-1.35f, 1.4f}) batches_.box(kSolid, place({0, 0.32f, z}), {1.84f, 0.6f, 0.64f}, tyre, yaw);
  batches_.box(kGlow, place({0, 0.72f, 2.16f}), {1.4f, 0.12f, 0.02f}, {1, 0.95f, 0.8f, 1}, yaw);
  batches_.box(kGlow, place({0, 0.76f, -2.16f}), {1.4f, 0.1f, 0.02f}, {0.9f, 0.1f, 0.08f, 1}, yaw);
  colliders.push_back(boxCollider(place({0, 0.75f, 0}) - at, {1.8f, 1.5f, 4.3f}));
  ++scene_.colliders;
  ++out_.cars;
}

void Builder::parkedCars() {
  // Parked in the strips beside the kerb, on the right-hand side of the way
  // they face; never in front of a spawn point or on a crossing.
  ordered o = object("CityParkedCars");
  ordered comps = ordered::array();
  ordered children = ordered::array();
  for (const Segment& s : L_.segments()) {
    if (s.boulevard) continue;
    // The middle of the parking strip, moved 0.1 m towards the kerb. With 3.5 m lanes and a half
    // width of 6 m it is 3.5 + 1.25 + 0.1 = 4.85 m from the centre line.
    const float strip = L_.laneWidth + (s.halfWidth - L_.laneWidth) * 0.5f + 0.1f;
    for (float side : {-1.0f, 1.0f}) {
      // Keeps 9 m from both ends of the segment, which leaves the zebras and stop lines free.
      // Steps of 6.5 m leave 2.2 m between cars of 4.3 m.
      for (float a = s.from + 9; a + 9 < s.to; a += 6.5f) {
        if (!rng_.chance(L_.carShare)) continue;
        const Vector3 at = s.alongZ ? Vector3{s.centre + side * strip, 0, a} : Vector3{a, 0, s.centre + side * strip};
        if (nearSpawn(at.x, at.z, 14)) continue;
        // On the right of travel: +x side faces +z, -z side faces +x.
        const float yaw = s.alongZ ? (side > 0 ? 0.0f : 180.0f) : (side < 0 ? 90.0f : 270.0f);
        ordered one = ordered::array();
        car(at, yaw, L_.carPalette[rng_.next() % L_.carPalette.size()], one);
        ordered c = object("Car" + std::to_string(children.size()));
        c["position"] = vec(at);
        c["rotation"] = vec({0, yaw, 0});
        // The object carries the position and the yaw, so the centre is written again in its own
        // space. This relies on car() having put the collider first in the list.
        one[0]["center"] = vec({0, 0.75f, 0});
        c["components"] = one;
        children.push_back(c);
      }
    }
    // Road works: cones on a few segments.
    if (coneSpots_.size() < static_cast<size_t>(L_.cones) && rng_.chance(0.12f)) {
      const float a = (s.from + s.to) * 0.5f;
      for (int i = 0; i < 4; ++i) {
        // Each cone is 0.3 m nearer the street's middle and 1.6 m further along than the last, so
        // the four form a slanting line. Cones from the stunt parks are already in the list and
        // count towards the limit checked above.
        const float b = s.halfWidth - 1.2f - 0.3f * static_cast<float>(i);
        const float aa = a + static_cast<float>(i) * 1.6f;
        coneSpots_.push_back(s.alongZ ? Vector3{s.centre - b, 0.01f, aa} : Vector3{aa, 0.01f, s.centre + b});
      }
    }
  }
  o["children"] = children;
  scene_.objects.push_back(o);
}

void Builder::spawners() {
  ordered o = object("Spawners");
  ordered kids = ordered::array();
  int i = 0;
  for (const SpawnPoint& s : L_.spawnPoints()) {
    ordered p = object("Spawn" + std::to_string(i++));
    p["tag"] = "Spawner";
    p["position"] = vec(s.position);
    p["rotation"] = vec({0, s.yaw, 0});
    kids.push_back(p);
  }
  o["children"] = kids;
  scene_.objects.push_back(o);
  // The same places for the settings' move-to-a-spawn-point, which looks for
  // its own tag.
  ordered m = object("SpawnPoints");
  ordered mk = ordered::array();
  // Copies the finished entries and changes only the tag, so both sets keep the same names,
  // positions and headings.
  for (const ordered& k : kids) {
    ordered p = k;
    p["tag"] = "SpawnPoint";
    mk.push_back(p);
  }
  m["children"] = mk;
  scene_.objects.push_back(m);
}

void Builder::pedestrians() {
  // Routes round the pavements of the quieter and busier blocks alike: eight
  // waypoints a block, halfway across the pavement, clear of lamps and trees.
  ordered routes = object("Quarteiroes");
  ordered kids = ordered::array();
  ordered refs = ordered::array();
  std::vector<Block> blocks;
  for (const Block& b : L_.allBlocks())
    if (b.kind == 'B' || b.kind == 'L' || b.kind == 'W' || b.kind == 'P') blocks.push_back(b);
  const size_t want = std::min(blocks.size(), static_cast<size_t>(L_.pedestrianBlocks));
  for (size_t k = 0; k < want; ++k) {
    // Spreads the routes over the whole list instead of taking the first blocks. With 10 blocks
    // and 4 wanted, the indices are 0, 2, 5 and 7. When none are wanted the loop does not run, so
    // there is no division by zero.
    const Block& b = blocks[(k * blocks.size()) / want];
    const Rect q = b.rect.inset(L_.pavement * 0.55f);
    std::vector<Vector3> pts = {{q.cx(), L_.kerb, q.z0}, {q.x1, L_.kerb, q.z0}, {q.x1, L_.kerb, q.cz()}, {q.x1, L_.kerb, q.z1},
                                {q.cx(), L_.kerb, q.z1}, {q.x0, L_.kerb, q.z1}, {q.x0, L_.kerb, q.cz()}, {q.x0, L_.kerb, q.z0}};
    // Every second route runs the other way round. The first waypoint stays in place, because it
    // is the one flagged as the start.
    if (k % 2) std::reverse(pts.begin() + 1, pts.end());
    const std::string name = "Q" + std::to_string(b.row) + "_" + std::to_string(b.col);
    ordered block = object(name);
    ordered wps = ordered::array();
    for (size_t i = 0; i < pts.size(); ++i) {
      ordered w = object("WP" + std::to_string(i));
      w["position"] = vec(pts[i]);
      w["components"] = ordered::array({{{"type", "awaypoint"}, {"inicio", i == 0}}});
      wps.push_back(w);
    }
    block["children"] = wps;
    kids.push_back(block);
    // The spawner finds a route by this path, so it must match the parent's and the block's object
    // names.
    refs.push_back("Quarteiroes/" + name);
  }
  routes["children"] = kids;
  scene_.objects.push_back(routes);
  ordered spawner = object("Pedestres");
  spawner["components"] = ordered::array({{{"type", "passos"},
                                           {"Quarteirao", refs},
                                           {"prefabBotHuman", L_.pedestrianTemplates},
                                           {"maxBots", L_.maxBots},
                                           {"tempoParaSpawn", L_.pedestrianWake},
                                           {"aroundPlayer", L_.pedestriansAround}}});
  scene_.objects.push_back(spawner);
}

void Builder::props() {
  ordered o = object("CityProps");
  ordered kids = ordered::array();
  auto put = [&](const std::vector<Vector3>& spots, int count, const char* templ, const char* name) {
    // Never more props than spots; with no spots nothing is placed.
    const size_t n = std::min(spots.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < n; ++i) {
      // Takes spots evenly from the whole list, which is filled block by block, so a small count
      // is still spread over the city. With 80 spots and 20 bins it uses every fourth.
      const Vector3& p = spots[(i * spots.size()) / std::max<size_t>(n, 1)];
      ordered t{{"template", templ}, {"name", std::string(name) + std::to_string(i)}, {"position", vec(p)},
                {"rotation", vec({0, rng_.range(0, 360), 0})}};
      kids.push_back(t);
    }
  };
  put(binSpots_, L_.bins, "CityBin", "Bin");
  put(coneSpots_, L_.cones, "CityCone", "Cone");
  put(boxSpots_, L_.boxes, "CityBox", "Box");
  o["children"] = kids;
  scene_.objects.push_back(o);
}

// The "sun" entry refers by name to the light object that run() adds right after this one, so the
// two names must agree.
ordered Builder::environment() const {
  ordered env = object("Environment");
  env["// why"] = "early evening: low warm sun, lit windows and lamps; the fog is retuned to the render distance";
  env["components"] = ordered::array(
      {{{"type", "RenderSettings"},
        {"skybox", "SkyEvening"},
        {"fog", true},
        {"fogMode", 3},
        {"fogColor", ordered::array({0.62, 0.55, 0.55})},
        {"fogDensity", 0.0028},
        {"ambientSkyColor", ordered::array({0.42, 0.45, 0.58})},
        {"ambientGroundColor", ordered::array({0.3, 0.26, 0.24})},
        {"ambientIntensity", 1},
        {"sun", "Sun"}},
       {{"type", "MoveSkyx"}, {"speed", 0.5}, {"propertyName", "_Rotation"}},
       {{"type", "FarClipFog"}}});
  return env;
}

// Blocks come before parkedCars(), which counts the cones already collected, and props() comes
// last of the steps because it reads the finished spot lists. The meshes are exported only after
// every step that draws into them.
Output Builder::run() {
  scene_.objects.push_back(environment());
  ordered sun = object("Sun");
  sun["rotation"] = ordered::array({22, -60, 0});
  sun["components"] = ordered::array(
      {{{"type", "Light"}, {"color", ordered::array({1.0, 0.78, 0.56})}, {"intensity", 1.05}, {"shadows", 2}, {"shadowStrength", 0.8}}});
  scene_.objects.push_back(sun);
  ground();
  wall();
  for (const Block& b : L_.allBlocks()) block(b);
  streets();
  parkedCars();
  spawners();
  pedestrians();
  props();

  // The merged meshes, one object a chunk.
  ordered map = object("CityMap");
  ordered chunks = ordered::array();
  // Gathers the meshes of all batches by cell index. A Flat cell is twice as wide, so it shares a
  // chunk object with the others by number, not by area; the vertices are city coordinates, so
  // nothing shifts.
  std::map<std::pair<int, int>, ordered> byCell;
  for (int m = 0; m < kMatCount; ++m)
    for (auto& [cell, mesh] : batches_.meshes[m]) {
      // Asking for a cell creates it, so a glow mesh can exist without a single pane when no
      // window of a building was lit.
      if (mesh.positions.empty()) continue;
      const std::string name = std::string("City/") + kMatKey[m] + "_" + std::to_string(cell.first) + "_" + std::to_string(cell.second);
      if (m == kGlow) {
        mesh.normals.clear();  // unlit: normals unused
        mesh.uvs.clear();
      }
      // Only the facade has a texture, so the other batches drop their coordinates before being
      // written, which makes the files smaller.
      if (m == kSolid || m == kFlat) mesh.uvs.clear();
      out_.meshes[name] = mesh.toBinary();
      ++out_.meshCount;
      ordered& chunk = byCell[cell];
      // The map creates a null value on first access, and that marks a chunk that still needs its
      // name and component list.
      if (chunk.is_null()) {
        chunk = object("Chunk_" + std::to_string(cell.first) + "_" + std::to_string(cell.second));
        chunk["components"] = ordered::array();
      }
      chunk["components"].push_back(
          {{"type", "MeshRenderer"}, {"mesh", name}, {"material", kMatName[m]}, {"castShadows", m != kGlow && m != kFlat}, {"receiveShadows", m != kGlow}});
    }
  for (auto& [cell, chunk] : byCell) chunks.push_back(chunk);
  map["children"] = chunks;
  scene_.objects.push_back(map);

  // Only top-level objects get the mark, which is enough: composeScene() looks at that level and
  // replaces a marked object together with its children.
  for (auto& o : scene_.objects) o[kMarker] = "made from content/city/layout.json";
  out_.objects = scene_.objects.dump();
  out_.files["materials/CityFacade.png"] = facadePng();
  out_.colliders = scene_.colliders;
  return out_;
}

}  // namespace

std::string composeScene(const Layout& L, const Output& map, const SceneSpec& recipe, const std::string& baseScene,
                         const std::string& targetScene) {
  // Turns a parse error into one that names the scene file, and insists on an "objects" array,
  // which the code below relies on.
  auto read = [](const std::string& text, const std::string& what) {
    ordered doc;
    try {
      doc = ordered::parse(text);
    } catch (const std::exception& e) {
      throw std::runtime_error(what + ": " + e.what());
    }
    if (!doc.contains("objects") || !doc["objects"].is_array()) throw std::runtime_error(what + ": no objects");
    return doc;
  };
  // An empty text means the scene does not exist yet. The base scene is parsed only in that case,
  // so a broken base does not stop an existing scene from being made again.
  const ordered target = targetScene.empty() ? ordered() : read(targetScene, "scenes/" + recipe.name + ".json");
  const ordered base = target.is_null() ? read(baseScene, "scenes/" + recipe.base + ".json") : ordered();
  ordered objects = ordered::parse(map.objects);

  // The map's objects are marked, so that running the tool again replaces
  // exactly those. The rest: the scene's own objects when it exists already,
  // else the base scene's (those in keep, when keep is given), less those in
  // drop; the scene's bike and camera go to the first spawn point.
  const ordered& source = target.is_null() ? base : target;
  // Needs a layout with at least one spawn point, since front() on an empty list is undefined.
  const SpawnPoint first = L.spawnPoints().front();
  auto listed = [](const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  // Names are required only when the scene is first made from the base. Later runs accept that
  // someone has removed an object from the scene.
  std::vector<std::string> missing = target.is_null() ? recipe.keep : std::vector<std::string>{};
  for (const ordered& o : source["objects"]) {
    if (o.contains(kMarker)) continue;
    const std::string name = o.value("name", "");
    // Dropping comes before the list of missing names is updated, so a name in both keep and drop
    // ends in the error below when the scene is first made.
    if (listed(recipe.drop, name)) continue;
    if (target.is_null() && !recipe.keep.empty() && !listed(recipe.keep, name)) continue;
    missing.erase(std::remove(missing.begin(), missing.end(), name), missing.end());
    ordered copy = o;
    // The move is repeated on each run, also for an existing scene, so a position edited by hand
    // is replaced by the layout's first spawn point.
    if (name == "Bike0" || name == "PlayerBike") {
      copy["position"] = vec(first.position);
      copy["rotation"] = vec({0, first.yaw, 0});
    }
    if (name == "Main Camera") {
      const Quaternion q = Quaternion::euler(0, first.yaw, 0);
      // Places the camera 7 m behind the spawn point and 2.7 m above it, turned with the heading.
      // At a yaw of 90 degrees the offset becomes (-7, 2.7, 0).
      copy["position"] = vec(first.position + q * Vector3{0, 2.7f, -7});
      copy["rotation"] = vec({10, first.yaw, 0});
      // Props and pedestrians drop out with distance: the chunks never do.
      if (copy.contains("components"))
        for (auto& c : copy["components"])
          if (c.value("type", "") == "Camera") c["sizeCulling"] = 160;
    }
    objects.push_back(copy);
  }
  // Reports only the first absent name, so several wrong entries show up one run at a time.
  if (!missing.empty()) throw std::runtime_error("scenes/" + recipe.base + ".json has no object \"" + missing.front() + "\" to keep");

  ordered doc;
  doc["// about"] = "The city. The objects marked \"// citygen\" are made by citygen from content/city/layout.json: edit the layout and run the tool again rather than them. The others are the scene's own and kept as they are.";
  doc["objects"] = objects;
  return doc.dump(1) + "\n";
}

// Uses a new Builder for each call, so no geometry, counters or random state carry over from one
// city to the next.
Output generate(const Layout& layout) {
  Builder b(layout);
  return b.run();
}

}  // namespace citygen
