/*
 * Turns the workshop pieces named in JSON templates into small PNG pictures with a software
 * rasteriser. findPieceIcons has Finder walk the object tree of each template, collecting a sprite
 * name and the meshes and materials to draw. writePieceIcons hands each result to drawPieceIcon,
 * which draws at three times the size, outlines the parts and averages down onto a tile. Material
 * colours are made linear for lighting and averaging and turned back into sRGB for the pixels.
 * Searching and writing stop at the first failure and leave its message in error.
 */
#include "PieceIcons.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/AssetName.h"
#include "engine/core/ColorText.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;
using nlohmann::json;
using moto::Color;
using moto::Mesh;
using moto::Vector3;

namespace meshgen {

namespace {

// Undoes the sRGB curve so that light can be added and averaged as amounts: 0.5 becomes about
// 0.214.
float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// The clamp comes first because a highlight can push a channel above 1, and the result times 255
// must fit a byte.
float toSrgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The view: from the bike's right (+x), turned a little to its front (+z) and
// raised, so a tank shows its top and side and a lamp its glass. Left-handed,
// as the engine: right = up x forward.
struct View {
  Vector3 forward, right, up;
  View() {
    // Looking mostly along -x makes right about (-0.39, 0, 0.92), so the bike's front points to
    // the right of the picture.
    forward = (Vector3{-1.0f, -0.5f, -0.42f}).normalized();
    right = Vector3::cross({0, 1, 0}, forward).normalized();
    // Needs no normalizing, since forward and right are unit vectors at right angles.
    up = Vector3::cross(forward, right);
  }
};

// Signed distance to a rounded square filling the picture, in pixels.
float tileDistance(float x, float y, float size, float radius) {
  // Negative inside, zero on the outline, positive outside. With size 128 and radius 20.48 the
  // centre gives -43.52 - 20.48 = -64, while the corner pixel at (0.5, 0.5) gives about 28.26 -
  // 20.48 = 7.78.
  const float h = size / 2;
  const float qx = std::fabs(x - h) - h + radius, qy = std::fabs(y - h) - h + radius;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

}  // namespace

// Each part must have a mesh. With no parts at all the result is the bare tile.
std::vector<uint8_t> drawPieceIcon(const std::vector<IconPart>& parts, int size) {
  const int ss = 3;  // samples a side per pixel
  const int n = size * ss;
  const View v;
  // Fit every vertex into the picture, with a margin.
  float x0 = std::numeric_limits<float>::max(), x1 = -x0, y0 = x0, y1 = -x0;
  for (const IconPart& p : parts)
    for (const Vector3& q : p.mesh->positions) {
      const float sx = Vector3::dot(q, v.right), sy = Vector3::dot(q, v.up);
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
  // The longer side decides, which keeps the proportions. The small floor prevents a division by
  // zero for a single point, and also takes over when there are no vertices and the differences
  // are negative.
  const float extent = std::max({x1 - x0, y1 - y0, 1e-4f});
  // The longer side fills 78 percent of the picture, about 100 of 128 pixels, leaving 11 percent
  // free at each end.
  const float scale = static_cast<float>(n) * 0.78f / extent;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // Orthographic: y is turned over because rows count downward, and z stays the distance along the
  // view in model units, smaller being nearer.
  auto project = [&](const Vector3& q) {
    return Vector3{(Vector3::dot(q, v.right) - cx) * scale + static_cast<float>(n) / 2,
                   static_cast<float>(n) / 2 - (Vector3::dot(q, v.up) - cy) * scale, Vector3::dot(q, v.forward)};
  };
  std::vector<float> depth(static_cast<size_t>(n) * static_cast<size_t>(n), std::numeric_limits<float>::max());
  std::vector<Color> colour(depth.size(), Color::clear());
  std::vector<uint16_t> owner(depth.size(), 0);  // which part drew a sample, 0 none
  const Vector3 light = (Vector3{0.35f, 0.85f, 0.4f}).normalized();
  const Vector3 toEye = v.forward * -1.0f;
  const Vector3 half = (light + toEye).normalized();
  for (size_t pi = 0; pi < parts.size(); ++pi) {
    const IconPart& p = parts[pi];
    const Mesh& m = *p.mesh;
    // Normals count only when there is one per vertex; otherwise each triangle is shaded flat with
    // its face normal.
    const bool smooth = m.normals.size() == m.positions.size();
    const Color base{toLinear(p.color.r), toLinear(p.color.g), toLinear(p.color.b), 1};
    // Adding to t instead of subtracting from size() keeps the unsigned arithmetic from wrapping
    // on an empty list, and an incomplete last triangle is left out.
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      const uint32_t i[3] = {m.indices[t], m.indices[t + 1], m.indices[t + 2]};
      const Vector3 a = project(m.positions[i[0]]), b = project(m.positions[i[1]]), c = project(m.positions[i[2]]);
      // Twice the signed area. Its sign is kept, so the weights below are positive inside for
      // either winding and back faces are drawn too.
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      // A triangle seen edge-on covers nothing, and dividing by its area would blow up the
      // weights.
      if (std::fabs(area) < 1e-8f) continue;
      const Vector3 face =
          Vector3::cross(m.positions[i[1]] - m.positions[i[0]], m.positions[i[2]] - m.positions[i[0]]).normalized();
      Color vc[3] = {Color::white(), Color::white(), Color::white()};
      if (m.colors.size() == m.positions.size())
        for (int k = 0; k < 3; ++k) vc[k] = m.colors[i[k]];
      const int minX = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
      const int maxX = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
      const int minY = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
      const int maxY = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
      for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
          const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
          // A weight is the area opposite its corner over the whole: w0 is 1 at a and 0 along the
          // edge from b to c.
          const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
          const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
          const float w2 = 1 - w0 - w1;
          // A sample exactly on an edge counts as inside, so triangles sharing that edge leave no
          // gap.
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const float z = a.z * w0 + b.z * w1 + c.z * w2;
          const size_t at = static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x);
          // On equal depth the sample drawn first stays, so the order of parts decides between
          // coinciding faces.
          if (z >= depth[at]) continue;
          depth[at] = z;
          Vector3 nrm = smooth ? (m.normals[i[0]] * w0 + m.normals[i[1]] * w1 + m.normals[i[2]] * w2).normalized() : face;
          if (Vector3::dot(nrm, toEye) < 0) nrm = nrm * -1.0f;  // the inside of an open shape
          Color vcol{vc[0].r * w0 + vc[1].r * w1 + vc[2].r * w2, vc[0].g * w0 + vc[1].g * w1 + vc[2].g * w2,
                     vc[0].b * w0 + vc[1].b * w1 + vc[2].b * w2, 1};
          Color out{base.r * vcol.r, base.g * vcol.g, base.b * vcol.b, 1};
          if (!p.unlit) {
            // Runs from 0.28 facing away from the light to 1.08 facing it.
            const float diffuse = 0.28f + 0.8f * std::max(0.0f, Vector3::dot(nrm, light));
            // Smoothness both strengthens and tightens the highlight: 0.5 gives a strength of 0.3
            // and an exponent of 36, and 0 gives no highlight.
            const float shine = p.smoothness * 0.6f * std::pow(std::max(0.0f, Vector3::dot(nrm, half)), 8 + 56 * p.smoothness);
            out = {out.r * diffuse + shine, out.g * diffuse + shine, out.b * diffuse + shine, 1};
          }
          colour[at] = out;
          owner[at] = static_cast<uint16_t>(pi + 1);
        }
    }
  }
  // A dark line about a pixel wide round each part, so a white lamp or a
  // chrome pipe stands out from the tile and from the part beside it.
  std::vector<Color> lined = colour;
  const Color ink{0.012f, 0.014f, 0.02f, 1};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x);
      if (!owner[at]) continue;
      bool edge = false;
      // Looks up to ss samples away in four directions; that many samples make one final pixel,
      // which sets the line's width.
      for (int d = 1; d <= ss && !edge; ++d)
        for (auto [dx, dy] : {std::pair{d, 0}, std::pair{-d, 0}, std::pair{0, d}, std::pair{0, -d}}) {
          const int qx = x + dx, qy = y + dy;
          const uint16_t o = qx < 0 || qy < 0 || qx >= n || qy >= n
                                 ? 0
                                 : owner[static_cast<size_t>(qy) * static_cast<size_t>(n) + static_cast<size_t>(qx)];
          // Between parts only on the nearer one's side, so the line is drawn once.
          const size_t q = static_cast<size_t>(std::clamp(qy, 0, n - 1)) * static_cast<size_t>(n) +
                           static_cast<size_t>(std::clamp(qx, 0, n - 1));
          // Beyond the picture o is 0, which settles the test before depth is read.
          if (o == 0 || (o != owner[at] && depth[at] < depth[q])) edge = true;
        }
      if (edge) lined[at] = ink;
    }
  colour = std::move(lined);
  // Down to the picture: the samples' average over the tile, a light grey
  // that keeps black pieces (seats, tips) readable on the dark buttons.
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  const float radius = static_cast<float>(size) * 0.16f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float r = 0, g = 0, b = 0, cover = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          const Color& c = colour[static_cast<size_t>(y * ss + sy) * static_cast<size_t>(n) + static_cast<size_t>(x * ss + sx)];
          r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, cover += c.a;
        }
      const float k = 1.0f / static_cast<float>(ss * ss);
      // Falls from 0.8 at the top to nearly 0.64 at the bottom, in sRGB terms, hence the
      // conversion on the next line.
      const float shade = 0.8f - 0.16f * static_cast<float>(y) / static_cast<float>(size);
      const Color tile{toLinear(shade * 0.94f), toLinear(shade * 0.97f), toLinear(shade), 1};
      const float f = cover * k;
      // The sums already carry the coverage, so only the tile is scaled. With 6 of 9 samples drawn
      // f is 0.67 and a third of the tile shows through.
      const float lr = r * k + tile.r * (1 - f), lg = g * k + tile.g * (1 - f), lb = b * k + tile.b * (1 - f);
      // Softens the tile's outline over one pixel: a centre half a pixel inside is opaque, one on
      // the outline gets 0.5, one half a pixel outside is clear.
      const float edge = std::clamp(0.5f - tileDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                                                        static_cast<float>(size), radius),
                                    0.0f, 1.0f);
      uint8_t* o = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      o[0] = static_cast<uint8_t>(std::lround(toSrgb(lr) * 255));
      o[1] = static_cast<uint8_t>(std::lround(toSrgb(lg) * 255));
      o[2] = static_cast<uint8_t>(std::lround(toSrgb(lb) * 255));
      o[3] = static_cast<uint8_t>(std::lround(edge * 255));
    }
  return rgba;
}

namespace {

bool readJson(const fs::path& file, json& out, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "can't read " + file.string();
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  // The last two arguments turn parse exceptions off and let comments through, so bad text comes
  // back as a discarded value.
  out = json::parse(s.str(), nullptr, false, true);
  if (out.is_discarded()) {
    error = file.string() + " is not JSON";
    return false;
  }
  return true;
}

// Accepts a hex string or an array of three or four numbers, alpha being 1 when left out. c
// changes only on success.
bool readColour(const json& j, Color& c) {
  if (j.is_string()) {
    auto parsed = moto::parseHexColor(j.get<std::string>());
    if (!parsed) return false;
    c = *parsed;
    return true;
  }
  if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
  for (const json& v : j)
    if (!v.is_number()) return false;
  c = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
  return true;
}

// Holds what one search shares over all templates: the material cache, the output list and the
// error text. The references are to the caller's objects, which must outlive it.
struct Finder {
  const fs::path content;
  const std::map<std::string, std::shared_ptr<Mesh>>& meshes;
  std::map<std::string, IconPart> materials;
  std::vector<PieceIcon>& out;
  std::string& error;

  // Fills in the colour fields and leaves part.mesh alone. A material is read from disk once, then
  // answered from the cache. "Default" reads no file and keeps IconPart's initial values.
  bool material(const std::string& name, IconPart& part) {
    if (auto it = materials.find(name); it != materials.end()) {
      part.color = it->second.color, part.smoothness = it->second.smoothness, part.unlit = it->second.unlit;
      return true;
    }
    IconPart m;
    if (name != "Default") {
      // Checked before the name becomes part of a file path.
      if (!moto::isAssetName(name)) {
        error = "'" + name + "' is not a material name";
        return false;
      }
      json j;
      if (!readJson(content / "materials" / (name + ".json"), j, error)) return false;
      if (j.contains("color") && !readColour(j["color"], m.color)) {
        error = "material " + name + ": bad color";
        return false;
      }
      Color emission = Color::black();
      if (j.contains("emission") && !readColour(j["emission"], emission)) {
        error = "material " + name + ": bad emission";
        return false;
      }
      // Emission is simply added to the colour and cut off at 1, so 0.7 + 0.5 gives 1.
      m.color = {std::min(1.0f, m.color.r + emission.r), std::min(1.0f, m.color.g + emission.g),
                 std::min(1.0f, m.color.b + emission.b), 1};
      m.smoothness = j.value("smoothness", 0.0f);
      m.unlit = j.value("shader", std::string("Lit")) == "Unlit";
    }
    materials[name] = m;
    part.color = m.color, part.smoothness = m.smoothness, part.unlit = m.unlit;
    return true;
  }

  std::shared_ptr<Mesh> mesh(const std::string& name) {
    // A mesh passed in wins over a built-in shape of the same name.
    if (auto it = meshes.find(name); it != meshes.end()) return it->second;
    std::string e;
    if (auto m = Mesh::builtIn(name, e)) return m;
    error = "no mesh '" + name + "'";
    return nullptr;
  }

  // Goes depth first and extends the path on the way down, so a root named Body in Bike0.json is
  // reported as Bike0/Body. The first failure ends the whole walk.
  bool walk(const json& o, const std::string& where) {
    const std::string here = where + "/" + o.value("name", std::string("?"));
    if (o.contains("components") && o["components"].is_array()) {
      // Points into o, which isn't changed here. With several matching components the last one
      // counts.
      const json* piece = nullptr;
      for (const json& c : o["components"])
        if (c.value("type", std::string()) == "ModPiece" && c.contains("pieceImg")) piece = &c;
      if (piece) {
        PieceIcon icon;
        icon.where = here;
        if (!(*piece)["pieceImg"].is_string() || !moto::isAssetName((*piece)["pieceImg"].get<std::string>())) {
          error = here + ": pieceImg is not a sprite name";
          return false;
        }
        icon.sprite = (*piece)["pieceImg"].get<std::string>();
        for (const json& c : o["components"]) {
          if (c.value("type", std::string()) != "MeshRenderer") continue;
          IconPart part;
          part.mesh = mesh(c.value("mesh", std::string()));
          // The material is looked up only once the mesh is found, so error holds a single cause
          // when the path is put before it.
          if (!part.mesh || !material(c.value("material", std::string("Default")), part)) {
            error = here + ": " + error;
            return false;
          }
          icon.parts.push_back(std::move(part));
        }
        if (icon.parts.empty()) {
          error = here + ": a piece with an icon has no renderer to draw it from";
          return false;
        }
        out.push_back(std::move(icon));
      }
    }
    // Children are searched below a piece too: a nested piece gets its own icon, and its meshes
    // don't join its parent's.
    if (o.contains("children") && o["children"].is_array())
      for (const json& c : o["children"])
        if (!walk(c, here)) return false;
    return true;
  }
};

}  // namespace

// Appends to out, so after a failure the icons found before it are still there.
bool findPieceIcons(const std::string& contentDir, const std::map<std::string, std::shared_ptr<Mesh>>& meshes,
                    std::vector<PieceIcon>& out, std::string& error) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(contentDir) / "templates", ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // A folder that can't be opened sets ec and gives an empty loop, so the check comes after it.
  if (ec) {
    error = "can't list " + (fs::path(contentDir) / "templates").string() + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting keeps the order of icons, and which error comes first,
  // the same on each run.
  std::sort(files.begin(), files.end());
  Finder f{fs::path(contentDir), meshes, {}, out, error};
  for (const fs::path& file : files) {
    json t;
    if (!readJson(file, t, error)) return false;
    if (!f.walk(t, file.stem().string())) return false;
  }
  return true;
}

bool writePieceIcons(const std::vector<PieceIcon>& icons, const std::string& dir, int size, std::string& error) {
  for (const PieceIcon& icon : icons) {
    const std::vector<uint8_t> rgba = drawPieceIcon(icon.parts, size);
    const fs::path file = fs::path(dir) / (icon.sprite + ".png");
    std::error_code ec;
    // A sprite name can hold folders, as in pieces/Bike0/TankBig. If they can't be made, the write
    // below fails and reports it.
    fs::create_directories(file.parent_path(), ec);
    const std::string tmp = file.string() + ".tmp";
    if (!stbi_write_png(tmp.c_str(), size, size, 4, rgba.data(), size * 4)) {
      error = "can't write " + tmp;
      return false;
    }
    // The picture is written beside its target and then renamed over it, so when the temporary
    // file can't be opened the earlier picture stays as it was.
    fs::rename(tmp, file, ec);
    if (ec) {
      error = "can't write " + file.string() + ": " + ec.message();
      return false;
    }
  }
  // Reached only when no icon reported a failure.
  std::ofstream(fs::path(dir) / "Pieces.stamp") << icons.size() << " piece icons\n";
  return true;
}

}  // namespace meshgen
