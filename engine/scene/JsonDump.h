#pragma once
// Writes live objects back as content: the same JSON a scene or template file
// holds, through the same field declarations that read it, so what is dumped
// loads again into the same state. References are written as paths from the
// dumped tree's top ("Bike0/FrontWheel"), assets by the name they were loaded
// under, rotations of fields as [x, y, z, w].
#include <functional>
#include <string>

namespace moto {

class Component;
class Fields;
class GameObject;
class World;

// The object tree rooted at `root` as a template file.
std::string dumpObject(GameObject& root);
// Every root object of the World as a scene file ({"objects": [...]}).
std::string dumpScene(World& world);
// One component as the entry of a "components" list ({"type": ..., fields}).
std::string dumpComponent(Component& c);
// The fields `reflect` declares, as a JSON object (an asset file, a save).
// References need a World: they are written as object paths.
std::string dumpFields(const std::function<void(Fields&)>& reflect, World* world = nullptr);

}  // namespace moto
