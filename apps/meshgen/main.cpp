// meshgen: makes the low-poly bike models. Each bike is a handful of meshes,
// one per material and moving part (the body, the fork that springs, the bars
// that steer, the wheels that spin), written as binary meshes named
// <Bike><Part> into --out, where the game's mesh loader finds them. With
// --icons it draws the workshop's piece icons instead: every piece a template
// of --content gives a "pieceImg", from that piece's own meshes and materials,
// as DIR/<pieceImg>.png, where the game's sprite loader finds them.
//
//   meshgen --out DIR [--list]
//   meshgen --icons DIR --content CONTENT
//
// The output is the same on every run: nothing is random or read from outside.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BikeModels.h"
#include "PieceIcons.h"

int main(int argc, char** argv) {
  std::string out, icons, content;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--icons" && i + 1 < argc) icons = argv[++i];
    else if (a == "--content" && i + 1 < argc) content = argv[++i];
    else if (a == "--list") list = true;
    else {
      std::fprintf(stderr, "meshgen: unknown argument '%s' (meshgen --out DIR [--list] | --icons DIR --content CONTENT)\n",
                   a.c_str());
      return 2;
    }
  }
  const auto parts = meshgen::bikeParts();
  if (!icons.empty()) {
    if (content.empty()) {
      std::fprintf(stderr, "meshgen: --icons needs --content CONTENT\n");
      return 2;
    }
    std::vector<meshgen::PieceIcon> found;
    std::string error;
    if (!meshgen::findPieceIcons(content, parts, found, error) || !meshgen::writePieceIcons(found, icons, 128, error)) {
      std::fprintf(stderr, "meshgen: %s\n", error.c_str());
      return 1;
    }
    if (out.empty()) return 0;
  }
  if (list) {
    for (auto& [name, mesh] : parts) std::printf("%s %zu triangles\n", name.c_str(), mesh->triangleCount());
    if (out.empty()) return 0;
  }
  if (out.empty()) {
    std::fprintf(stderr, "meshgen: --out DIR is required\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  for (auto& [name, mesh] : parts) {
    const std::vector<uint8_t> bytes = mesh->toBinary();
    const std::filesystem::path file = std::filesystem::path(out) / (name + ".mesh");
    const std::filesystem::path tmp = file.string() + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) {
        std::fprintf(stderr, "meshgen: can't write %s\n", tmp.string().c_str());
        return 1;
      }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
      std::fprintf(stderr, "meshgen: can't write %s: %s\n", file.string().c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::ofstream(std::filesystem::path(out) / "Bikes.stamp") << parts.size() << " meshes\n";
  return 0;
}
