// citygen: builds the city map from its layout file.
//
//   citygen --layout content/city/layout.json --content content [--check]
//   citygen --layout content/city/layout.json --content content --meshes DIR
//
// The first form writes what the repository keeps (the scene, the hills'
// collision meshes, the facade texture) into the content folder; with --check
// it writes nothing and fails when the content folder differs from what the
// layout makes. The second writes only the chunk meshes into DIR (the build
// does this into build/generated/meshes) and removes ones the layout no longer
// makes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/citygen/CityGen.h"
#include "engine/core/AssetName.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fputs("usage: citygen --layout FILE --content DIR [--check | --meshes DIR]\n", stderr);
  return 2;
}

bool slurp(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Scenes are the same when they hold the same JSON, however it is laid out
// (other hands edit their own objects in them).
bool same(const fs::path& p, const std::string& have, const std::vector<uint8_t>& want) {
  if (have.size() == want.size() &&
      std::equal(want.begin(), want.end(), have.begin(), [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
    return true;
  if (p.extension() != ".json") return false;
  try {
    return nlohmann::ordered_json::parse(have) == nlohmann::ordered_json::parse(want.begin(), want.end());
  } catch (const std::exception&) {
    return false;
  }
}

// Writes what differs; returns how many files differed (or would have).
int sync(const fs::path& dir, const std::map<std::string, std::vector<uint8_t>>& files, const std::string& suffix,
         bool check, std::set<fs::path>* stale) {
  int differ = 0;
  for (const auto& [rel, bytes] : files) {
    const fs::path p = dir / (rel + suffix);
    if (stale) stale->erase(p);
    std::string have;
    if (slurp(p, have) && same(p, have, bytes)) continue;
    ++differ;
    if (check) {
      std::fprintf(stderr, "citygen: %s is not what the layout makes\n", p.c_str());
      continue;
    }
    fs::create_directories(p.parent_path());
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!o) throw std::runtime_error("can't write " + p.string());
  }
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  std::string layoutPath, contentDir, meshesDir;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--layout" || a == "--content" || a == "--meshes") && i + 1 < argc)
      (a == "--layout" ? layoutPath : a == "--content" ? contentDir : meshesDir) = argv[++i];
    else if (a == "--check")
      check = true;
    else
      return usage();
  }
  if (layoutPath.empty() || contentDir.empty() || (check && !meshesDir.empty())) return usage();
  try {
    std::string text;
    if (!slurp(layoutPath, text)) throw std::runtime_error("can't read " + layoutPath);
    citygen::Layout layout = citygen::Layout::parse(text);
    const fs::path content(contentDir);
    citygen::Output out = citygen::generate(layout);
    for (const citygen::SceneSpec& sp : layout.scenes) {
      if (!meshesDir.empty()) break;  // the build makes only the meshes
      // Both become file names.
      for (const std::string* n : {&sp.name, &sp.base})
        if (!moto::isAssetName(*n) || n->find('/') != std::string::npos)
          throw std::runtime_error("layout: scenes: \"" + *n + "\" is not a plain scene name");
      std::string target, base;
      slurp(content / "scenes" / (sp.name + ".json"), target);
      if (target.empty() && !slurp(content / "scenes" / (sp.base + ".json"), base))
        throw std::runtime_error("can't read the base scene scenes/" + sp.base + ".json");
      const std::string text = citygen::composeScene(layout, out, sp, base, target);
      out.files["scenes/" + sp.name + ".json"] = std::vector<uint8_t>(text.begin(), text.end());
    }
    int differ = 0;
    if (!meshesDir.empty()) {
      std::set<fs::path> stale;
      std::error_code ec;
      const fs::path dir = fs::path(meshesDir);
      if (fs::is_directory(dir / "City", ec))
        for (const auto& e : fs::directory_iterator(dir / "City")) stale.insert(e.path());
      differ = sync(dir, out.meshes, ".mesh", false, &stale);
      for (const fs::path& p : stale) fs::remove(p);
      // The build's stamp.
      std::ofstream(dir / "City.stamp") << out.meshes.size() << " meshes\n";
    } else {
      differ = sync(content, out.files, "", check, nullptr);
    }
    std::printf("citygen: %s: %d buildings, %d street lights, %d trees, %d parked cars, %d meshes, %d colliders; %s\n",
                layout.scenes.front().name.c_str(), out.buildings, out.lights, out.trees, out.cars, out.meshCount, out.colliders,
                differ == 0 ? "up to date" : check ? "out of date" : "written");
    return check && differ ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "citygen: %s\n", e.what());
    return 1;
  }
}
