/*
 * Judges a content folder before a game runs from it, and finds the objects in it that a pointer
 * can press. contentFolderProblem goes from the folder to the scene list to its entries and
 * returns at the first fault. contentButtonNames reads the JSON files lying directly in scenes and
 * templates, and asks the registry which component types are pointer handlers. Files that don't
 * parse give a message in the first and are passed over in the second.
 */
#include "engine/scene/ContentFolder.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/AssetName.h"
#include "engine/core/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Pointer.h"

#ifndef MOTOGAME_CONTENT_DIR
#define MOTOGAME_CONTENT_DIR "content"
#endif

namespace moto {

namespace fs = std::filesystem;

std::string defaultContentDir() {
  // A variable that is set but empty counts as not set.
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
  // An empty array passes, since there is no entry to refuse. The message counts entries from 0.
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string where = "scenes/list.json, entry " + std::to_string(i) + ": ";
    if (!j[i].is_string()) return "has a bad scene list: " + where + "not a scene name";
    const auto& name = j[i].get_ref<const std::string&>();
    // These are the names ContentLibrary::hasScene refuses too: scenes lie directly in the folder,
    // and "list" would name the list file itself.
    if (!isAssetName(name) || name.find('/') != std::string::npos || name == "list")
      return "has a bad scene list: " + where + "'" + printable(name, 60) + "' is not a scene name";
    if (!fs::is_regular_file(scenes / (name + ".json"), ec))
      return "has a bad scene list: " + where + "there is no scene '" + name + "' (scenes/" + name + ".json)";
  }
  return {};
}

std::set<std::string> contentButtonNames(const std::string& dir, const ComponentRegistry& registry) {
  std::set<std::string> names;
  // Learning what a type is means creating a component, so the answer is kept by type name. An
  // unknown type gives a null component, which the cast below turns into false.
  std::map<std::string, bool> isButtonType;
  auto buttonType = [&](const std::string& type) {
    auto it = isButtonType.find(type);
    if (it != isButtonType.end()) return it->second;
    std::unique_ptr<Component> c = registry.create(type);
    return isButtonType[type] = dynamic_cast<PointerHandler*>(c.get()) != nullptr;
  };
  // The lambda is handed itself so that it can recurse. A scene is entered through "objects" and a
  // template's root is an object already, so one walk serves both.
  auto walk = [&](auto& self, const nlohmann::json& o) -> void {
    if (!o.is_object()) return;
    if (auto comps = o.find("components"); comps != o.end() && comps->is_array())
      for (auto& c : *comps)
        if (c.is_object() && c.contains("type") && c["type"].is_string() && buttonType(c["type"].get<std::string>()))
          if (auto n = o.find("name"); n != o.end() && n->is_string()) names.insert(n->get<std::string>());
    if (auto kids = o.find("children"); kids != o.end() && kids->is_array())
      for (auto& k : *kids) self(self, k);
    if (auto objs = o.find("objects"); objs != o.end() && objs->is_array())
      for (auto& k : *objs) self(self, k);
  };
  for (const char* folder : {"scenes", "templates"}) {
    std::error_code ec;
    // A folder that isn't there sets ec, which ends the loop before its first round.
    for (fs::directory_iterator it(fs::path(dir) / folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".json" || !it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
      if (!j.is_discarded()) walk(walk, j);
    }
  }
  return names;
}

}  // namespace moto
