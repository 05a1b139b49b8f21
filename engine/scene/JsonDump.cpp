/*
 * Turns live objects into JSON text by handing each component's reflect() a Fields implementation
 * that records values. JsonWriteFields keeps a stack of open containers: a value goes into the
 * innermost one, and a finished record, list or map is popped and stored in the one below it.
 * objectJson walks the Transform tree depth first and adds componentJson's result for each
 * component. The root pointer handed down the walk decides how references read: from the dumped
 * tree's top when it is set, as World paths when it is null.
 */
#include "engine/scene/JsonDump.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/scene/Fields.h"
#include "engine/scene/World.h"

namespace moto {

using json = nlohmann::ordered_json;

namespace {

// JSON has no infinity or NaN and nlohmann writes both as null, so the infinities get forms of
// their own here: a string for the positive one, a large finite number for the negative one.
json number(float v) {
  if (std::isinf(v)) return v > 0 ? json("Infinity") : json(-1e38);
  if (std::isnan(v)) return json(nullptr);
  // Widening is exact, so the text shows the float's true value: 0.1f comes out as
  // 0.10000000149011612.
  return json(static_cast<double>(v));
}

// stack_ is one longer than names_: its front is the result object, which has no name, and each
// later entry has its name at the matching place in names_. The names are kept as bare pointers,
// so a caller's name must live until the matching end call.
class JsonWriteFields final : public Fields {
 public:
  JsonWriteFields(World* world, GameObject* root) : world_(world), root_(root) { stack_.push_back(json::object()); }

  bool reading() const override { return false; }
  bool textual() const override { return true; }
  // A dump is content: it holds what content may set, transient fields too.
  bool wants(const FieldFlags&) const override { return true; }

  void value(const char* name, bool& v, const FieldFlags&) override { put(name, v); }
  void value(const char* name, int& v, const FieldFlags&) override { put(name, v); }
  void value(const char* name, float& v, const FieldFlags&) override { put(name, number(v)); }
  void value(const char* name, std::string& v, const FieldFlags&) override { put(name, v); }
  void value(const char* name, Vector2& v, const FieldFlags&) override { put(name, json::array({number(v.x), number(v.y)})); }
  void value(const char* name, Vector3& v, const FieldFlags&) override {
    put(name, json::array({number(v.x), number(v.y), number(v.z)}));
  }
  void value(const char* name, Quaternion& v, const FieldFlags&) override {
    put(name, json::array({number(v.x), number(v.y), number(v.z), number(v.w)}));
  }
  void value(const char* name, Color& v, const FieldFlags&) override {
    put(name, json::array({number(v.r), number(v.g), number(v.b), number(v.a)}));
  }
  void value(const char* name, Curve& v, const FieldFlags&) override {
    json keys = json::array();
    for (auto& k : v.keys()) keys.push_back(json::array({number(k.time), number(k.value), number(k.inTangent), number(k.outTangent)}));
    // nlohmann reads a braced pair that starts with a string as an object member, so this is
    // {"keys": [...]}, not a nested array.
    put(name, json{{"keys", keys}});
  }
  void value(const char* name, TemplateRef& v, const FieldFlags&) override {
    put(name, v.empty() ? json(nullptr) : json(v.name));
  }
  void reference(const char* name, GameObject* current, std::function<bool(GameObject*)>, const char*,
                 const FieldFlags&) override {
    put(name, current ? json(pathOf(*current)) : json(nullptr));
  }
  void asset(const char* name, std::type_index type, const std::shared_ptr<void>& current,
             std::function<void(std::shared_ptr<void>)>, const FieldFlags&) override {
    // Without a World there is no library to ask, so the asset is written as null, just like one
    // that has no name there.
    std::string n = current && world_ ? world_->assets().nameOf(type, current.get()) : std::string();
    put(name, n.empty() ? json(nullptr) : json(n));
  }
  [[noreturn]] void fail(const char* name, const std::string& problem) override {
    throw std::runtime_error(std::string("field '") + (name ? name : "") + "': " + problem);
  }
  bool beginRecord(const char* name, const FieldFlags&) override {
    names_.push_back(name);
    stack_.push_back(json::object());
    return true;
  }
  void endRecord() override { close(); }
  bool beginList(const char* name, size_t&, const FieldFlags&) override {
    names_.push_back(name);
    stack_.push_back(json::array());
    return true;
  }
  // Items need no bracket of their own: put() appends whatever is reflected while an array is
  // innermost.
  void beginItem(size_t) override {}
  void endItem() override {}
  void endList() override { close(); }
  bool beginMap(const char* name, std::vector<std::string>&, const FieldFlags&) override {
    names_.push_back(name);
    stack_.push_back(json::object());
    return true;
  }
  void endMap() override { close(); }

  json& top() { return stack_.front(); }

 private:
  void put(const char* name, json v) {
    json& t = stack_.back();
    // Inside an array the name is ignored and order alone places the value.
    if (t.is_array() || !name) t.push_back(std::move(v));
    else t[name] = std::move(v);
  }
  void close() {
    // The value is moved out before the pop destroys it, and put() runs after the pop so that it
    // sees the parent container. Closing a record inside a list appends it to the list; inside an
    // object it is stored under its name.
    json done = std::move(stack_.back());
    stack_.pop_back();
    const char* name = names_.back();
    names_.pop_back();
    put(name, std::move(done));
  }
  // From the dumped tree's top, as content writes paths; the World path otherwise.
  std::string pathOf(GameObject& g) const {
    // Builds the path from the object upwards: for FrontWheel under Fork under the root Bike0, rel
    // grows from "FrontWheel" to "Fork/FrontWheel", and the root turns it into
    // "Bike0/Fork/FrontWheel". An object outside the tree runs out of parents and gets its World
    // path.
    if (root_) {
      std::string rel;
      for (Transform* t = &g.transform(); t; t = t->parent()) {
        if (&t->gameObject() == root_) return rel.empty() ? root_->name() : root_->name() + "/" + rel;
        rel = rel.empty() ? t->gameObject().name() : t->gameObject().name() + "/" + rel;
      }
    }
    return g.path();
  }

  World* world_;
  GameObject* root_;
  std::vector<json> stack_;
  std::vector<const char*> names_;
};

json componentJson(Component& c, GameObject* root) {
  JsonWriteFields f(&c.world(), root);
  c.reflect(f);
  json out = json::object();
  // typeid of a reference gives the most derived type, so a subclass is looked up under its own
  // registration.
  const std::string registered = c.world().registry().nameOf(std::type_index(typeid(c)));
  out["type"] = registered.empty() ? c.typeName() : registered;
  if (!c.enabled()) out["enabled"] = false;
  // Copied last because ordered_json keeps insertion order: "type" and "enabled" lead the entry.
  for (auto& [k, v] : f.top().items()) out[k] = v;
  return out;
}

// Tag, layer, active and keepAcrossScenes appear only when they differ from the default; the local
// pose is written in full each time.
json objectJson(GameObject& g, GameObject* root) {
  json o = json::object();
  o["name"] = g.name();
  if (g.tag() != "Untagged") o["tag"] = g.tag();
  if (g.layer() != 0) o["layer"] = g.layer();
  if (!g.activeSelf()) o["active"] = false;
  const Transform& t = g.transform();
  auto v3 = [](const Vector3& v) { return json::array({number(v.x), number(v.y), number(v.z)}); };
  o["position"] = v3(t.localPosition());
  const Quaternion& q = t.localRotation();
  o["rotation"] = json::array({number(q.x), number(q.y), number(q.z), number(q.w)});
  o["scale"] = v3(t.localScale());
  if (g.keptAcrossScenes()) o["keepAcrossScenes"] = true;
  json comps = json::array();
  // Components and children marked for destruction still exist until the frame ends, so they are
  // left out here by hand.
  for (auto& c : g.components())
    if (!c->destroyPending()) comps.push_back(componentJson(*c, root));
  if (!comps.empty()) o["components"] = comps;
  json children = json::array();
  for (Transform* ch : t.children())
    if (!ch->gameObject().destroyPending()) children.push_back(objectJson(ch->gameObject(), root));
  if (!children.empty()) o["children"] = children;
  return o;
}

}  // namespace

std::string dumpObject(GameObject& root) { return objectJson(root, &root).dump(2); }

// An empty World still gives an "objects" list, with nothing in it.
std::string dumpScene(World& world) {
  json objects = json::array();
  for (GameObject* r : world.roots())
    if (!r->destroyPending()) objects.push_back(objectJson(*r, nullptr));
  return json{{"objects", objects}}.dump(2);
}

std::string dumpComponent(Component& c) { return componentJson(c, nullptr).dump(2); }

std::string dumpFields(const std::function<void(Fields&)>& reflect, World* world) {
  JsonWriteFields f(world, nullptr);
  reflect(f);
  return f.top().dump(2);
}

}  // namespace moto
