#include "engine/scene/ContentLibrary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/AssetName.h"
#include "engine/scene/ContentReader.h"
#include "engine/scene/ParsedContent.h"
#include "engine/scene/Prefab.h"
#include "engine/scene/World.h"

namespace moto {

namespace fs = std::filesystem;

struct ContentLibrary::Cache {
  std::map<std::string, std::shared_ptr<const ParsedContent>> files;
  std::map<std::string, std::shared_ptr<const Prefab>> prefabs;  // main thread only
  // What a replay fills, kept between replays (main thread only).
  std::vector<GameObject*> objects;
  std::vector<Component*> parts;
  // True while a replay is filling the two lists above, so that one started inside it uses lists
  // of its own.
  bool replaying = false;
};

// Roots that a build leaves half made never woke, so they are freed without
// hooks. Those already unfinished when the build began belong to an outer
// build (a scene whose later roots are not awake yet, while an earlier one's
// component instantiates a template) and must survive this build's failure.
std::vector<GameObject*> ContentLibrary::unfinishedRoots(World& world) {
  std::vector<GameObject*> out;
  for (GameObject* r : world.roots())
    if (r->building_) out.push_back(r);
  return out;
}

// `outer` must be taken with unfinishedRoots before the build starts. The strays are collected
// first and destroyed afterwards, because destroying a root changes the list of roots that is
// being walked. Children go with their root.
void ContentLibrary::freeUnfinished(World& world, const std::vector<GameObject*>& outer) {
  std::vector<GameObject*> stray;
  for (GameObject* r : unfinishedRoots(world))
    if (std::find(outer.begin(), outer.end(), r) == outer.end()) stray.push_back(r);
  for (GameObject* r : stray) world.destroyImmediate(r);
}

ContentLibrary::ContentLibrary(std::string dir) : dir_(std::move(dir)), cache_(std::make_unique<Cache>()) {}
// Defined here because deleting through the unique_ptr needs the complete type of Cache.
ContentLibrary::~ContentLibrary() = default;

// Names are checked before they become paths: one longer than a file name may
// be, or with parts that leave the folder, is no scene or template.
bool ContentLibrary::hasScene(const std::string& name) const {
  // With an error code, a file that can't be examined counts as not there and nothing is thrown.
  std::error_code ec;
  // "list" is refused because scenes/list.json is the list of scenes and not a scene.
  return isAssetName(name) && name.find('/') == std::string::npos && name != "list" &&
         fs::is_regular_file(fs::path(dir_) / "scenes" / (name + ".json"), ec);
}

bool ContentLibrary::hasTemplate(const std::string& name) const {
  std::error_code ec;
  return isAssetName(name) && name.find('/') == std::string::npos &&
         fs::is_regular_file(fs::path(dir_) / "templates" / (name + ".json"), ec);
}

const std::vector<std::string>& ContentLibrary::sceneList() const {
  std::lock_guard lock(mutex_);
  if (!sceneList_) {
    sceneList_ = std::make_shared<std::vector<std::string>>();
    std::ifstream in(fs::path(dir_) / "scenes" / "list.json");
    if (in) *sceneList_ = parseNameList(in);
  }
  return *sceneList_;
}

std::shared_ptr<const ParsedContent> ContentLibrary::parse(const std::string& path, const std::string& label) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_->files.find(label); it != cache_->files.end()) return it->second;
  }
  std::ifstream in(path);
  if (!in) throw ContentError(label + ": can't be read");
  std::stringstream ss;
  ss << in.rdbuf();
  std::shared_ptr<const ParsedContent> j = parseContent(ss.str(), label);
  std::lock_guard lock(mutex_);
  cache_->files[label] = j;
  return j;
}

std::shared_ptr<const ParsedContent> ContentLibrary::parseScene(const std::string& name) const {
  if (!hasScene(name)) throw ContentError("Scene '" + name + "' couldn't be loaded: there is no such scene");
  return parse((fs::path(dir_) / "scenes" / (name + ".json")).string(), "scenes/" + name + ".json");
}

std::shared_ptr<const ParsedContent> ContentLibrary::parseTemplate(const std::string& name) const {
  if (!hasTemplate(name)) throw ContentError("there is no template '" + name + "'");
  return parse((fs::path(dir_) / "templates" / (name + ".json")).string(), "templates/" + name + ".json");
}

std::shared_ptr<const Prefab> ContentLibrary::compile(World& world, const std::string& name, int depth) const {
  if (auto it = cache_->prefabs.find(name); it != cache_->prefabs.end()) return it->second;
  // Read the JSON once, the usual way (its errors are the usual ones), then
  // write down what it made and let it go: it never woke.
  ContentReader reader(world, *this);
  GameObject* root = reader.templateTree(name, nullptr, depth);
  std::shared_ptr<const Prefab> prefab = Prefab::compile(world, root, "templates/" + name + ".json");
  cache_->prefabs[name] = prefab;
  return prefab;
}

GameObject* ContentLibrary::readTemplate(World& world, const std::string& name, GameObject* parent) const {
  ContentReader reader(world, *this);
  return reader.templateTree(name, parent, 0);
}

size_t ContentLibrary::compiledTemplates() const { return cache_->prefabs.size(); }

// Without a pose, the root keeps the position and rotation from the file. The caller has to wake
// the tree.
GameObject* ContentLibrary::buildTemplate(World& world, const std::string& name, GameObject* parent, int depth) const {
  return replay(world, name, parent, depth, nullptr, nullptr);
}

GameObject* ContentLibrary::replay(World& world, const std::string& name, GameObject* parent, int depth,
                                   const Vector3* position, const Quaternion* rotation) const {
  std::shared_ptr<const Prefab> prefab = compile(world, name, depth);
  // The lists of the outermost replay are kept for the next one (a nested
  // template's replay, during a compile, makes its own).
  std::vector<GameObject*> ownObjects;
  std::vector<Component*> ownParts;
  const bool outer = !cache_->replaying;
  std::vector<GameObject*>& objects = outer ? cache_->objects : ownObjects;
  std::vector<Component*>& parts = outer ? cache_->parts : ownParts;
  struct Mark {
    bool& on;
    bool was;
    ~Mark() { on = was; }
  } mark{cache_->replaying, cache_->replaying};
  cache_->replaying = true;
  return prefab->replay(world, parent, position, rotation, objects, parts);
}

GameObject* ContentLibrary::instantiate(World& world, const std::string& templateName, const Vector3& position,
                                        const Quaternion& rotation, GameObject* parent) const {
  // Build under no parent, so the root's file pose can be replaced by the given one.
  GameObject* root = nullptr;
  // Taken before anything is built. If a component's hook called this in the middle of a scene,
  // the scene's waiting roots are in this list and survive a failure here.
  const std::vector<GameObject*> outer = unfinishedRoots(world);
  try {
    root = replay(world, templateName, nullptr, 0, &position, &rotation);
  } catch (...) {
    freeUnfinished(world, outer);
    throw;
  }
  // Parented after the build and before the wake, so components wake with the root already in its
  // final place in the tree.
  if (parent) root->transform().setParent(&parent->transform(), true);
  world.wake(root);
  return root;
}

void ContentLibrary::buildScene(World& world, const std::string& name, const ParsedContent& parsed) const {
  ContentReader reader(world, *this);
  std::vector<GameObject*> built;
  const std::vector<GameObject*> outer = unfinishedRoots(world);
  try {
    built = reader.sceneRoots(name, parsed);
  } catch (...) {
    freeUnfinished(world, outer);
    throw;
  }
  for (GameObject* g : built) world.wake(g);
}

}  // namespace moto
