#include "engine/scene/ContentFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/AssetName.h"
#include "engine/core/Log.h"

#ifndef MOTOGAME_CONTENT_DIR
#define MOTOGAME_CONTENT_DIR "content"
#endif

namespace moto {

namespace fs = std::filesystem;

std::string defaultContentDir() {
  if (const char* env = std::getenv("MOTOGAME_CONTENT"); env && *env) return env;
  return MOTOGAME_CONTENT_DIR;
}

std::string contentFolderProblem(const std::string& dir) {
  if (std::string p = pathProblem(dir); !p.empty()) return "can't be used: the path " + p;
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (!fs::exists(st)) return "doesn't exist";
  if (!fs::is_directory(st)) return "is not a folder";
  const fs::path scenes = fs::path(dir) / "scenes";
  if (!fs::is_directory(scenes, ec)) return "has no scenes folder";
  const fs::path list = scenes / "list.json";
  if (!fs::is_regular_file(list, ec)) return "has no scene list (scenes/list.json)";
  std::ifstream in(list, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  if (!in && !in.eof()) return "has a scene list that can't be read (scenes/list.json)";
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return "has a scene list that is not valid JSON (scenes/list.json)";
  if (!j.is_array()) return "has a scene list that is not an array of scene names (scenes/list.json)";
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string where = "scenes/list.json, entry " + std::to_string(i) + ": ";
    if (!j[i].is_string()) return "has a bad scene list: " + where + "not a scene name";
    const auto& name = j[i].get_ref<const std::string&>();
    if (!isAssetName(name) || name.find('/') != std::string::npos || name == "list")
      return "has a bad scene list: " + where + "'" + printable(name, 60) + "' is not a scene name";
    if (!fs::is_regular_file(scenes / (name + ".json"), ec))
      return "has a bad scene list: " + where + "there is no scene '" + name + "' (scenes/" + name + ".json)";
  }
  return {};
}

}  // namespace moto
