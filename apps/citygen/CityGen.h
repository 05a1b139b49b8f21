#pragma once
// Builds the city from its layout: the scene file, the merged meshes of each
// chunk (one per material, so a chunk costs a few draw calls whatever it holds),
// the hills' collision meshes and the facade texture. The same layout and base
// scene always give the same bytes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/citygen/CityLayout.h"

namespace citygen {

struct Output {
  // The map's scene objects (JSON), each marked as the tool's.
  std::string objects;
  // Paths relative to the content folder, and their bytes: kept in the repository.
  std::map<std::string, std::vector<uint8_t>> files;
  // The chunk meshes, by mesh name ("City/Solid_3_4" is City/Solid_3_4.mesh):
  // made by the build, too big to keep.
  std::map<std::string, std::vector<uint8_t>> meshes;
  // What it made, for the tool's summary line.
  int buildings = 0, lights = 0, trees = 0, cars = 0, meshCount = 0, colliders = 0;
};

// The map. Throws std::runtime_error on a layout the city can't be built from.
Output generate(const Layout& layout);

// The text of one scene of the layout: the map and the scene's own objects.
// `targetScene` is the scene as it is now (empty when there is none yet): its
// own objects are kept; without it they come from `baseScene`.
std::string composeScene(const Layout& layout, const Output& map, const SceneSpec& recipe, const std::string& baseScene,
                         const std::string& targetScene);

}  // namespace citygen
