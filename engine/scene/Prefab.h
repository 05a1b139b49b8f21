#pragma once
// A template compiled once per World: its objects in order, each component as
// a prototype to copy its fields from (or, when its fields can't be copied, a
// blob of the binary codec), its references as slots of those objects.
// Replaying it builds an instance without reading the JSON again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Fields.h"

namespace moto {

class Component;
class GameObject;
class World;

class Prefab {
 public:
  // Writes down the tree under `root` (read from the template's JSON, never
  // woken) and destroys it. `file` names the template in errors; a reference
  // that leads out of the tree throws ContentError.
  static std::shared_ptr<const Prefab> compile(World& world, GameObject* root, const std::string& file);
  // Builds one instance, not yet woken, under `parent`, with the root placed at
  // `position` and `rotation` when given. `objects` and `parts` are filled
  // (lists the caller may keep between replays). Throws ContentError.
  GameObject* replay(World& world, GameObject* parent, const Vector3* position, const Quaternion* rotation,
                     std::vector<GameObject*>& objects, std::vector<Component*>& parts) const;

  struct Node {
    std::string name, tag, templateName;
    int layer = 0;
    bool active = true, persistent = false;
    Vector3 position, scale{1, 1, 1};
    Quaternion rotation;
    int parent = -1;  // index of an earlier node; -1: the root
    uint32_t firstPart = 0, partCount = 0;
    uint32_t childCount = 0;
    bool tagged = false;  // a tag other than "Untagged"
  };
  struct Part {
    std::string type;
    const ComponentRegistry::Factory* factory = nullptr;
    bool enabled = true;
    // A component whose fields all lie inside it is copied from `proto`, field
    // by field; its reference fields are bound to the new objects (`binds`:
    // slots of `nodes` plus one, 0 for none), and the fields that hold
    // references deeper down (in records, lists, events) are visited to bind
    // those (`refs`, in visit order; `patch`: which top-level fields hold
    // any). Decoding `blob` through the binary codec is for the rest (fields
    // converted through locals).
    std::unique_ptr<Component> proto;
    struct Copy {
      size_t offset;
      Fields::FieldCopy copy;
    };
    struct Bind {
      size_t offset;
      Fields::RefBind bind;
      uint32_t slot;
    };
    std::vector<Copy> copies;
    std::vector<Bind> binds;
    std::vector<uint32_t> refs;
    std::vector<bool> patch;
    bool needsPatch = false;
    std::vector<uint8_t> blob;
  };
  std::vector<Node> nodes;  // depth first, parents before children
  std::vector<Part> parts;  // by node, in attach order
  std::vector<std::shared_ptr<void>> assets;  // what the blobs' asset slots name
  std::string file;  // "templates/Name.json"
};

}  // namespace moto
