#pragma once
// Content read from its JSON (the format is in ContentLibrary.h): every
// component's, record's and asset file's fields through their reflect, with
// errors that name the file, the object and the field; objects, template
// instances and the references between them. What it builds has not woken.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace moto {

class ContentLibrary;
class GameObject;
class ParsedContent;
class World;

// Parses a scene or template file's text; throws ContentError saying where the JSON is bad.
std::shared_ptr<const ParsedContent> parseContent(const std::string& text, const std::string& file);
// A list of names (the scene list); anything else in it is passed over.
std::vector<std::string> parseNameList(std::istream& in);

class ContentReader {
 public:
  ContentReader(World& world, const ContentLibrary& lib);

  // A template's tree with its own references resolved, read from its JSON
  // (what a prefab is compiled from). Template instances inside it replay
  // their prefabs.
  GameObject* templateTree(const std::string& name, GameObject* parent, int depth);
  // A scene's top-level objects with every reference between them resolved.
  std::vector<GameObject*> sceneRoots(const std::string& name, const ParsedContent& file);

 private:
  World& world_;
  const ContentLibrary& lib_;
};

}  // namespace moto
