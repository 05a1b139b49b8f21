#pragma once
// Scene and template files (JSON) of a content folder:
//   scenes/<Name>.json     {"objects": [object...]}
//   scenes/list.json       ["First", "Second", ...]   (the scene list)
//   templates/<Name>.json  object
// where an object is
//   {"name": "Bike", "tag": "Player", "layer": 8, "active": true,
//    "position": [x,y,z], "rotation": [pitch,yaw,roll], "scale": [x,y,z],
//    "keepAcrossScenes": false,
//    "components": [{"type": "Registered name", "enabled": true, field: value...}],
//    "children": [object...]}
// or an instance of a template, {"template": "Name", ...} with any of the keys
// above except components and children overriding the template's root.
// References to objects are paths from the file's top level: "Bike/Frame/Fork".
// Keys that start with "//" are comments (the reasons behind tuned values).
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class World;
class GameObject;
class ParsedContent;
class Prefab;

// Bad content: names the file, the object path and the field.
class ContentError : public std::runtime_error {
 public:
  explicit ContentError(const std::string& message) : std::runtime_error(message) {}
};

class ContentLibrary {
 public:
  explicit ContentLibrary(std::string dir);
  ~ContentLibrary();

  const std::string& dir() const { return dir_; }
  bool hasScene(const std::string& name) const;
  bool hasTemplate(const std::string& name) const;
  const std::vector<std::string>& sceneList() const;

  // Parsed files (ParsedContent.h), cached; thread-safe. Throw ContentError.
  std::shared_ptr<const ParsedContent> parseScene(const std::string& name) const;
  std::shared_ptr<const ParsedContent> parseTemplate(const std::string& name) const;

  // Build on the World's main thread. Throw ContentError, leaving nothing behind.
  GameObject* instantiate(World& world, const std::string& templateName, const Vector3& position,
                          const Quaternion& rotation, GameObject* parent) const;
  void buildScene(World& world, const std::string& name, const ParsedContent& parsed) const;

  // A template is read from its JSON (ContentReader.h) once per World and
  // compiled into a prefab (Prefab.h); building it again replays the prefab.
  // This builds one, not yet woken, under `parent`; throws ContentError.
  GameObject* buildTemplate(World& world, const std::string& name, GameObject* parent, int depth) const;
  // The same tree read from the JSON, without the prefab (what compiling reads;
  // for comparisons and benchmarks).
  GameObject* readTemplate(World& world, const std::string& name, GameObject* parent) const;
  // How many templates have been compiled (each once).
  size_t compiledTemplates() const;

 private:
  static std::vector<GameObject*> unfinishedRoots(World& world);
  static void freeUnfinished(World& world, const std::vector<GameObject*>& outer);
  std::shared_ptr<const ParsedContent> parse(const std::string& path, const std::string& label) const;

  std::string dir_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<std::vector<std::string>> sceneList_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::shared_ptr<const Prefab> compile(World& world, const std::string& name, int depth) const;
  // buildTemplate, with the root placed at `position` and `rotation` when given.
  GameObject* replay(World& world, const std::string& name, GameObject* parent, int depth, const Vector3* position,
                     const Quaternion* rotation) const;
};

}  // namespace moto
