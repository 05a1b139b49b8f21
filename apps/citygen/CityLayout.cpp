/*
 * Reads the layout's JSON text into a Layout, refusing bad values with an error that names the
 * field, then derives geometry from it on request. Parsing fills the street lines and widths
 * first, since the block grid and several limits are checked against them. Blocks, segments, the
 * wall and the spawn points are worked out afresh from those stored values at each call, so they
 * follow any change to the fields. Metres are used throughout, with x growing eastward and z
 * northward.
 */
#include "apps/citygen/CityLayout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace citygen {

using nlohmann::json;

namespace {

// Marked noreturn so that callers can use a value right after their check, and so that the catch
// branch in hexColor needs no return.
[[noreturn]] void bad(const std::string& field, const std::string& why) {
  throw std::runtime_error("layout: " + field + ": " + why);
}

// Gives null when the key is absent, and also when o isn't an object, so such a section leaves the
// defaults in place. A key holding JSON null is still found and then fails the caller's type test.
// The pointer reaches into the document and lasts only as long as it does.
const json* find(const json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// An absent key gives def as it stands, without the range test; the limits apply only to values
// written in the file.
float number(const json& o, const char* key, float def, const std::string& where, float lo = -1e9f, float hi = 1e9f) {
  const json* v = find(o, key);
  if (!v) return def;
  if (!v->is_number()) bad(where + key, "expected a number");
  float f = v->get<float>();
  // Written as a negated "inside" test so that NaN, which fails each comparison, is refused too.
  if (!(f >= lo && f <= hi)) bad(where + key, "must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
  return f;
}

// Accepts only numbers written as integers: 3 passes, 3.0 is refused.
int whole(const json& o, const char* key, int def, const std::string& where, int lo, int hi) {
  const json* v = find(o, key);
  if (!v) return def;
  if (!v->is_number_integer()) bad(where + key, "expected a whole number");
  int i = v->get<int>();
  if (i < lo || i > hi) bad(where + key, "must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
  return i;
}

// Each pair of hex digits becomes a channel in 0..1, with alpha fixed at 1: "#ff8000" gives 1,
// 128/255 (about 0.502) and 0. The length test comes first so that the three pairs exist.
Color hexColor(const json& v, const std::string& where) {
  if (!v.is_string()) bad(where, "expected \"#rrggbb\"");
  std::string s = v.get<std::string>();
  if (s.size() != 7 || s[0] != '#') bad(where, "expected \"#rrggbb\", got \"" + s + "\"");
  auto hex = [&](size_t i) {
    try {
      return static_cast<float>(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.0f;
    } catch (const std::exception&) {
      bad(where, "expected \"#rrggbb\", got \"" + s + "\"");
    }
  };
  return {hex(1), hex(3), hex(5), 1};
}

std::vector<float> ascending(const json& doc, const char* key) {
  const json* v = find(doc, key);
  if (!v || !v->is_array() || v->size() < 2) bad(key, "expected at least two street positions");
  std::vector<float> out;
  for (const json& e : *v) {
    if (!e.is_number()) bad(key, "expected numbers");
    out.push_back(e.get<float>());
  }
  // Starts at 1 to compare each street with the one before. The single test catches wrong order
  // and duplicates as well, as their gap is negative or zero.
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] - out[i - 1] < 40) bad(key, "streets must lie at least 40 m apart, west to east / south to north");
  return out;
}

}  // namespace

// The order matters: columns and rows come before the boulevard and the block letters, and street
// before boulevard, because later limits use the earlier values. Sections left out keep the
// defaults from the struct.
Layout Layout::parse(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text, nullptr, true, false);
  } catch (const std::exception& e) {
    bad("file", e.what());
  }
  if (!doc.is_object()) bad("file", "expected an object");
  Layout L;
  L.seed = static_cast<uint32_t>(whole(doc, "seed", 1, "", 0, 2147483647));
  const json* scenes = find(doc, "scenes");
  if (!scenes || !scenes->is_array() || scenes->empty()) bad("scenes", "expected a list of {\"name\", \"base\", \"keep\", \"drop\"}");
  for (const json& e : *scenes) {
    SceneSpec sp;
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) bad("scenes", "each needs a \"name\"");
    sp.name = e["name"].get<std::string>();
    // Without a "base" the scene is its own base.
    sp.base = e.value("base", sp.name);
    for (const char* key : {"keep", "drop"})
      if (const json* k = find(e, key)) {
        if (!k->is_array()) bad(std::string("scenes.") + key, "expected a list of object names");
        for (const json& n : *k) (key[0] == 'k' ? sp.keep : sp.drop).push_back(n.get<std::string>());
      }
    L.scenes.push_back(sp);
  }
  L.chunk = number(doc, "chunk", 120, "", 20, 1000);
  L.columns = ascending(doc, "columns");
  L.rows = ascending(doc, "rows");
  if (const json* s = find(doc, "street")) {
    L.streetWidth = number(*s, "width", L.streetWidth, "street.", 6, 30);
    // At most half the street, so that one lane each way fits: a 12 m street allows lanes up to 6
    // m.
    L.laneWidth = number(*s, "laneWidth", L.laneWidth, "street.", 2.5f, L.streetWidth * 0.5f);
    L.pavement = number(*s, "pavement", L.pavement, "street.", 2, 10);
    L.kerb = number(*s, "kerb", L.kerb, "street.", 0.02f, 0.2f);
  }
  if (const json* b = find(doc, "boulevard")) {
    // -1 means no boulevard; no row index equals it, so rowHalfWidth then gives each row the plain
    // street width.
    L.boulevardRow = whole(*b, "row", -1, "boulevard.", -1, static_cast<int>(L.rows.size()) - 1);
    L.boulevardWidth = number(*b, "width", L.boulevardWidth, "boulevard.", L.streetWidth, 40);
    // The median may take what two lanes each way leave over: 30 m wide with 3.5 m lanes allows up
    // to 30 - 14 = 16 m.
    L.boulevardMedian = number(*b, "median", L.boulevardMedian, "boulevard.", 1, L.boulevardWidth - 2 * L.laneWidth * 2);
  }
  if (const json* w = find(doc, "wall")) L.wallHeight = number(*w, "height", L.wallHeight, "wall.", 1.5f, 20);
  const json* blocks = find(doc, "blocks");
  if (!blocks || !blocks->is_array()) bad("blocks", "expected a list of rows of letters");
  for (const json& r : *blocks) L.blocks.push_back(r.get<std::string>());
  if (static_cast<int>(L.blocks.size()) != L.blockRows())
    bad("blocks", "expected " + std::to_string(L.blockRows()) + " rows (one between each two row streets)");
  for (size_t i = 0; i < L.blocks.size(); ++i) {
    if (static_cast<int>(L.blocks[i].size()) != L.blockCols())
      bad("blocks", "row " + std::to_string(i + 1) + " needs " + std::to_string(L.blockCols()) + " letters");
    for (char c : L.blocks[i])
      if (std::string("BLPSHW").find(c) == std::string::npos)
        bad("blocks", std::string("unknown block kind '") + c + "' (B, L, P, S, H or W)");
  }
  if (const json* b = find(doc, "buildings")) {
    L.lot = number(*b, "lot", L.lot, "buildings.", 10, 80);
    L.bay = number(*b, "bay", L.bay, "buildings.", 2, 6);
    L.floorHeight = number(*b, "floorHeight", L.floorHeight, "buildings.", 2.5f, 5);
    L.litShare = number(*b, "litShare", L.litShare, "buildings.", 0, 1);
    // The pair holds a pointer to the array's first element, not a copy, so writing through range
    // changes L itself.
    for (auto [key, range] : {std::pair{"downtownFloors", L.downtownFloors}, std::pair{"lowFloors", L.lowFloors}}) {
      if (const json* f = find(*b, key)) {
        if (!f->is_array() || f->size() != 2) bad(std::string("buildings.") + key, "expected [fewest, most]");
        range[0] = (*f)[0].get<int>();
        range[1] = (*f)[1].get<int>();
        if (range[0] < 1 || range[1] < range[0] || range[1] > 60) bad(std::string("buildings.") + key, "expected 1 <= fewest <= most <= 60");
      }
    }
    if (const json* p = find(*b, "palette"))
      for (const json& c : *p) L.buildingPalette.push_back(hexColor(c, "buildings.palette"));
  }
  // Guarantees at least one colour, whether the palette was left out or given as an empty list.
  if (L.buildingPalette.empty()) L.buildingPalette.push_back({0.75f, 0.72f, 0.66f, 1});
  if (const json* s = find(doc, "streetLights")) L.lightSpacing = number(*s, "spacing", L.lightSpacing, "streetLights.", 10, 200);
  if (const json* t = find(doc, "trees")) {
    L.treeSpacing = number(*t, "spacing", L.treeSpacing, "trees.", 5, 200);
    L.parkTreeDensity = number(*t, "parkDensity", L.parkTreeDensity, "trees.", 0, 0.05f);
  }
  if (const json* c = find(doc, "parkedCars")) {
    L.carShare = number(*c, "share", L.carShare, "parkedCars.", 0, 1);
    if (const json* p = find(*c, "palette"))
      for (const json& e : *p) L.carPalette.push_back(hexColor(e, "parkedCars.palette"));
  }
  if (L.carPalette.empty()) L.carPalette.push_back({0.5f, 0.5f, 0.55f, 1});
  L.spawns = whole(doc, "spawns", L.spawns, "", 1, 256);
  if (const json* p = find(doc, "props")) {
    L.bins = whole(*p, "bins", 0, "props.", 0, 1000);
    L.cones = whole(*p, "cones", 0, "props.", 0, 1000);
    L.boxes = whole(*p, "boxes", 0, "props.", 0, 1000);
  }
  if (const json* p = find(doc, "pedestrians")) {
    L.maxBots = whole(*p, "maxBots", L.maxBots, "pedestrians.", 0, 500);
    L.pedestrianBlocks = whole(*p, "blocks", L.pedestrianBlocks, "pedestrians.", 1, 500);
    L.pedestriansAround = number(*p, "aroundPlayer", L.pedestriansAround, "pedestrians.", 0, 5000);
    L.pedestrianWake = whole(*p, "spawnSeconds", L.pedestrianWake, "pedestrians.", 1, 60);
    if (const json* t = find(*p, "templates"))
      for (const json& e : *t) L.pedestrianTemplates.push_back(e.get<std::string>());
  }
  if (const json* h = find(doc, "hills")) {
    L.hillHeight = number(*h, "height", L.hillHeight, "hills.", 0, 30);
    L.hillGrid = number(*h, "grid", L.hillGrid, "hills.", 1, 10);
  }
  // Done last because a block's size depends on the street, boulevard and pavement widths
  // together. The 40 m spacing alone isn't enough: between two 30 m streets it leaves a 10 m
  // block, while 4.5 m pavements need 19 m.
  for (const Block& b : L.allBlocks())
    if (b.rect.width() < 2 * L.pavement + 10 || b.rect.depth() < 2 * L.pavement + 10)
      bad("columns/rows", "block " + std::to_string(b.row) + "," + std::to_string(b.col) + " is too small for its pavements");
  return L;
}

char Layout::kindAt(int row, int col) const {
  // The letters are stored north row first, while row counts from the south, hence the flip: with
  // four block rows, row 0 reads blocks[3]. Indices aren't checked, so row and col must lie inside
  // the grid.
  return blocks[static_cast<size_t>(blockRows() - 1 - row)][static_cast<size_t>(col)];
}

// Runs west to east within a row, from the south row up; workshopBlock relies on this order for
// which block it finds first.
std::vector<Block> Layout::allBlocks() const {
  std::vector<Block> out;
  for (int r = 0; r < blockRows(); ++r)
    for (int c = 0; c < blockCols(); ++c) {
      Block b;
      b.row = r;
      b.col = c;
      b.kind = kindAt(r, c);
      const auto ci = static_cast<size_t>(c), ri = static_cast<size_t>(r);
      // Each side is pulled in by half of its own street: columns at 0 and 120 with 12 m streets
      // give x from 6 to 114. A block beside the boulevard loses more on that side.
      b.rect = {columns[ci] + columnHalfWidth(c), rows[ri] + rowHalfWidth(r), columns[ci + 1] - columnHalfWidth(c + 1),
                rows[ri + 1] - rowHalfWidth(r + 1)};
      out.push_back(b);
    }
  return out;
}

// Column streets come first, then row streets. spawnPoints picks by index, so changing this order
// moves the spawn points.
std::vector<Segment> Layout::segments() const {
  std::vector<Segment> out;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    for (int j = 0; j + 1 < static_cast<int>(rows.size()); ++j) {
      Segment s;
      s.alongZ = true;
      s.line = c;
      s.between = j;
      s.centre = columns[static_cast<size_t>(c)];
      // The ends are trimmed by the crossing street's half width, not this street's own, so the
      // junction square belongs to no segment.
      s.from = rows[static_cast<size_t>(j)] + rowHalfWidth(j);
      s.to = rows[static_cast<size_t>(j) + 1] - rowHalfWidth(j + 1);
      s.halfWidth = columnHalfWidth(c);
      out.push_back(s);
    }
  for (int j = 0; j < static_cast<int>(rows.size()); ++j)
    for (int c = 0; c + 1 < static_cast<int>(columns.size()); ++c) {
      Segment s;
      s.alongZ = false;
      s.line = j;
      s.between = c;
      s.centre = rows[static_cast<size_t>(j)];
      s.from = columns[static_cast<size_t>(c)] + columnHalfWidth(c);
      s.to = columns[static_cast<size_t>(c) + 1] - columnHalfWidth(c + 1);
      s.halfWidth = rowHalfWidth(j);
      // Only row streets can be the boulevard; column segments keep the default false.
      s.boulevard = j == boulevardRow;
      out.push_back(s);
    }
  return out;
}

// Lies one pavement beyond the outermost streets: a first column at 0 with the default widths puts
// the west face at -6 - 4.5 = -10.5. A boulevard on an edge row pushes that side out further.
Rect Layout::wallInner() const {
  return {columns.front() - columnHalfWidth(0) - pavement, rows.front() - rowHalfWidth(0) - pavement,
          columns.back() + columnHalfWidth(blockCols()) + pavement, rows.back() + rowHalfWidth(blockRows()) + pavement};
}

std::vector<SpawnPoint> Layout::spawnPoints() const {
  // Spread over the segments in a fixed stride, alternating the four headings;
  // each stands mid-segment in the right-hand lane, facing along the street.
  // The first (where the scene's own bike starts) is on the boulevard's west
  // end, heading east down the long straight.
  std::vector<Segment> segs = segments();
  std::vector<SpawnPoint> out;
  const size_t n = segs.size();
  for (const Segment& s : segs)
    if (s.boulevard && s.between == 1) {
      SpawnPoint p;
      // South of the centre line, the right-hand side when heading east, in the outer of the two
      // lanes: with the default widths 5.25 + 3 = 8.25 m off centre.
      p.position = {(s.from + s.to) * 0.5f, 0.35f, s.centre - (laneWidth * 1.5f + boulevardMedian * 0.5f)};
      p.yaw = 90;
      out.push_back(p);
    }
  // Counts on from the boulevard point if there is one, so the total is still spawns; with no such
  // segment it starts at 0.
  for (int k = static_cast<int>(out.size()); k < spawns; ++k) {
    // Multiplying before dividing spreads the picks evenly: with 24 segments and 8 spawns, k = 1
    // takes segment 8 and k = 7 wraps to 26 % 24 = 2. With more spawns than segments, some share
    // one.
    const Segment& s = segs[(static_cast<size_t>(k) * n / static_cast<size_t>(spawns) + 5u) % n];
    // Flips every two points: k = 0 and 1 go forward, 2 and 3 in reverse.
    const bool reverse = (k / 2) % 2 == 1;
    // Shifts the point by -12, 0 or 12 m along the street as k % 3 is 0, 1 or 2.
    const float mid = (s.from + s.to) * 0.5f + static_cast<float>(k % 3 - 1) * 12.0f;
    float lane = laneWidth * 0.5f;
    if (s.boulevard) lane += boulevardMedian * 0.5f + laneWidth;
    SpawnPoint p;
    if (s.alongZ) {
      // Facing +z the right-hand side is +x, so the offset changes sign with the heading; on row
      // streets the signs are the other way round, since facing +x the right is -z.
      p.position = {s.centre + (reverse ? -lane : lane), 0.35f, mid};
      p.yaw = reverse ? 180.0f : 0.0f;
    } else {
      p.position = {mid, 0.35f, s.centre + (reverse ? lane : -lane)};
      p.yaw = reverse ? 270.0f : 90.0f;
    }
    out.push_back(p);
  }
  return out;
}

// With several W blocks the southmost wins, then the westmost. Callers must test row for -1, as
// the kind of the empty result is still the default 'L'.
Block Layout::workshopBlock() const {
  for (const Block& b : allBlocks())
    if (b.kind == 'W') return b;
  Block none;
  none.row = -1;
  return none;
}

}  // namespace citygen
