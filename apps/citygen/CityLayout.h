#pragma once
// The city's layout (content/city/layout.json) and the places worked out from
// it: street segments, blocks, spawn points, pedestrian routes. The generator
// builds the map from these; the map tests check the built scene against them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace citygen {

using moto::Color;
using moto::Vector3;

struct Rect {
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  float width() const { return x1 - x0; }
  float depth() const { return z1 - z0; }
  float cx() const { return (x0 + x1) * 0.5f; }
  float cz() const { return (z0 + z1) * 0.5f; }
  Rect inset(float d) const { return {x0 + d, z0 + d, x1 - d, z1 - d}; }
  bool contains(float x, float z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
};

// A stretch of street between two junctions, drawn and ridden along `alongZ`
// (a north-south column street) or x (an east-west row street).
struct Segment {
  bool alongZ = true;
  int line = 0;         // index of the column (alongZ) or row
  int between = 0;      // the crossing streets it runs between: between and between + 1
  float centre = 0;     // x of a column street, z of a row street
  float from = 0, to = 0;  // its extent along the street, junction edge to junction edge
  float halfWidth = 6;
  bool boulevard = false;
};

struct Block {
  int row = 0, col = 0;  // row 0 is the southmost
  char kind = 'L';
  Rect rect;             // kerb to kerb: the raised pavement's outline
};

struct SpawnPoint {
  Vector3 position;
  float yaw = 0;  // degrees; 0 faces +z
};

// A scene the city is put into.
struct SceneSpec {
  std::string name;
  std::string base;               // where its other objects come from the first time
  std::vector<std::string> keep;  // objects taken from the base scene (all when empty)
  std::vector<std::string> drop;  // objects never taken (the base scene's own ground)
};

struct Layout {
  uint32_t seed = 1;
  std::vector<SceneSpec> scenes;
  float chunk = 120;
  std::vector<float> columns, rows;
  float streetWidth = 12, laneWidth = 3.5f, pavement = 4.5f, kerb = 0.12f;
  int boulevardRow = -1;
  float boulevardWidth = 30, boulevardMedian = 6;
  float wallHeight = 4;
  std::vector<std::string> blocks;  // north row first, as written

  float lot = 26, bay = 3, floorHeight = 3.2f, litShare = 0.25f;
  int downtownFloors[2] = {5, 16}, lowFloors[2] = {2, 5};
  std::vector<Color> buildingPalette;
  float lightSpacing = 30;
  float treeSpacing = 14, parkTreeDensity = 0.004f;
  float carShare = 0.2f;
  std::vector<Color> carPalette;
  int spawns = 8;
  int bins = 0, cones = 0, boxes = 0;
  int maxBots = 10, pedestrianBlocks = 8;
  // The spawner's aroundPlayer (0: the whole map) and tempoParaSpawn.
  float pedestriansAround = 0;
  int pedestrianWake = 3;
  std::vector<std::string> pedestrianTemplates;
  float hillHeight = 8, hillGrid = 2.5f;

  // Throws std::runtime_error naming the field at fault.
  static Layout parse(const std::string& jsonText);

  float columnHalfWidth(int) const { return streetWidth * 0.5f; }
  float rowHalfWidth(int j) const { return (j == boulevardRow ? boulevardWidth : streetWidth) * 0.5f; }
  int blockRows() const { return static_cast<int>(rows.size()) - 1; }
  int blockCols() const { return static_cast<int>(columns.size()) - 1; }
  char kindAt(int row, int col) const;  // row 0 southmost
  std::vector<Block> allBlocks() const;
  std::vector<Segment> segments() const;
  // The inner face of the wall that closes the city, on every side (|x|, |z|).
  Rect wallInner() const;
  std::vector<SpawnPoint> spawnPoints() const;
  // Where the workshop stands: its block, or none (row -1).
  Block workshopBlock() const;
};

}  // namespace citygen
