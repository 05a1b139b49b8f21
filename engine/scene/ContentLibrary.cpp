/*
 * Turns scene and template JSON into trees of GameObjects. Builder creates the objects and lets
 * each component read its fields through JsonFields; references are only queued meanwhile, and
 * resolveRefs binds them once the tree exists. A template is read this way once, compiled into a
 * flat Prefab, and from then on replayed from it by copying fields or decoding a blob. Trees are
 * built silently: instantiate and buildScene wake them as the last step, and free the unfinished
 * roots if the build throws. Parsed files are shared under a mutex, while prefabs and the replay
 * lists belong to the main thread.
 */
#include "engine/scene/ContentLibrary.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <sstream>

#include "engine/core/AssetName.h"
#include "engine/core/ColorText.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/BinaryFields.h"
#include "engine/scene/Fields.h"
#include "engine/scene/JsonLocate.h"
#include "engine/scene/World.h"

namespace moto {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Kept for the library's lifetime. The files are keyed by label, such as "scenes/x.json", and read
// and written under mutex_; their JSON is const and shared, so a caller can go on using it after
// the lock is released.
struct ContentLibrary::Cache {
  std::map<std::string, std::shared_ptr<const json>> files;
  std::map<std::string, std::shared_ptr<const Prefab>> prefabs;  // main thread only
  // What a replay fills, kept between replays (main thread only).
  std::vector<GameObject*> objects;
  std::vector<Component*> parts;
  // True while a replay is filling the two lists above, so that one started inside it uses lists
  // of its own.
  bool replaying = false;
};

// A template as two flat arrays, not changed once compile has returned it. A node's index is also
// the index of the object that replay makes from it, and references are stored as that index plus
// one: slot 0 is no object, slot 1 the root, slot 3 the object of nodes[2].
struct ContentLibrary::Prefab {
  struct Node {
    std::string name, tag, templateName;
    int layer = 0;
    bool active = true, persistent = false;
    Vector3 position, scale{1, 1, 1};
    Quaternion rotation;
    int parent = -1;  // index of an earlier node; -1: the root
    // The node's components are parts[firstPart] up to, but not including, parts[firstPart +
    // partCount].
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
    // The offset counts bytes from the start of the most derived object, so it fits any component
    // that the same factory makes.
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
  // Holding them here keeps the assets alive as long as the prefab, since a blob stores only a
  // slot number.
  std::vector<std::shared_ptr<void>> assets;  // what the blobs' asset slots name
};

namespace {

// Makes a type name fit for a message: "N4moto4BodyE" demangles to "moto::Body" and is shown as
// "Body". A name that can't be demangled is shown as it came. The demangler allocates with malloc,
// hence the free.
std::string readableType(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : mangled;
  std::free(d);
  for (const char* ns : {"moto::"})
    for (size_t p; (p = s.find(ns)) != std::string::npos;) s.erase(p, std::string(ns).size());
  return s;
}

// Keys that start with "//" are notes for the people who tune the content.
bool isComment(const std::string& key) { return key.rfind("//", 0) == 0; }

// A reference that was read before its target could be looked up. The place is stored as finished
// text because the reader that knows it is gone by the time a fault can show.
struct PendingRef {
  std::string path;
  std::function<bool(GameObject*)> bind;
  std::string wanted;
  std::string where;  // "file: object 'x': field 'y'"
};

// What one file gathers while it is read. Each template has a context of its own, so its paths are
// looked up in its own tree and not in the scene that uses it.
struct BuildContext {
  std::string file;
  std::vector<PendingRef> refs;
  std::vector<std::pair<std::string, GameObject*>> tops;  // file-level names
};

}  // namespace

[[noreturn]] void contentFail(const std::string& where, const std::string& problem) {
  throw ContentError(where + ": " + problem);
}

namespace {
// A JSON number as a float; one that no float holds is bad content (the
// conversion itself would be undefined).
float toFloat(const json& e, const std::string& where) {
  const double d = e.get<double>();
  // Written as a negated "<=" so that NaN, which fails every comparison, is refused as well. 1e39
  // is refused, since a float ends near 3.4e38.
  if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    char b[40];
    std::snprintf(b, sizeof b, "%g", d);
    contentFail(where, std::string("the number ") + b + " is too large");
  }
  return static_cast<float>(d);
}
}  // namespace

namespace {

// Reads the editor values of one component from its JSON object.
class JsonFields final : public Fields {
 public:
  // Without a World (an asset file read on its own) templates and assets can't be named.
  JsonFields(World* world, BuildContext& ctx, std::string objectPath, const json& node)
      : world_(world), ctx_(ctx), objectPath_(std::move(objectPath)) {
    // The bottom frame is the component's own object. It has no label, and where() starts after
    // it.
    stack_.push_back({&node, ""});
  }

  // Every key of the component must be a field it knows: a misspelt field
  // would otherwise be silently ignored.
  void checkAllUsed(const std::set<std::string>& extra) {
    // Looks at the innermost frame only, and only makes sense after the reflect has asked for its
    // fields. endRecord calls it for each record, and whoever made the reader calls it for the
    // bottom frame. `extra` holds the keys that were handled outside the reflect.
    const json& n = *stack_.back().node;
    for (auto& [k, v] : n.items())
      if (!stack_.back().used.count(k) && !extra.count(k) && !isComment(k)) contentFail(where(k.c_str()), "unknown field");
  }

  bool reading() const override { return true; }
  bool textual() const override { return true; }
  // Content may set any field, transient ones too.
  bool wants(const FieldFlags&) const override { return true; }

  void value(const char* name, bool& v, const FieldFlags& fl) override {
    // No JSON for the field means that v keeps the value the component was constructed with. The
    // other value readers work the same way.
    if (const json* j = child(name, fl)) {
      if (!j->is_boolean()) contentFail(where(name), "expected true or false");
      v = j->get<bool>();
    }
  }
  void value(const char* name, int& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (!j->is_number()) contentFail(where(name), "expected a whole number");
      // Read as a double so that 2.0 is taken as 2, while 2.5 and 3000000000 are refused.
      double d = j->get<double>();
      // Range first: a cast of a number outside long long's is undefined.
      if (!(d >= INT32_MIN && d <= INT32_MAX) || d != std::floor(d)) contentFail(where(name), "expected a whole number");
      v = static_cast<int>(d);
      checkRange(name, fl, d);
    }
  }
  void value(const char* name, float& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // JSON has no literal for infinity, so it is written as a text. It still goes through the
      // range check, and a field with a finite upper bound can refuse it.
      if (j->is_string() && (j->get<std::string>() == "Infinity" || j->get<std::string>() == "inf")) {
        v = INFINITY;
        checkRange(name, fl, v);
        return;
      }
      if (!j->is_number()) contentFail(where(name), "expected a number");
      v = toFloat(*j, where(name));
      checkRange(name, fl, v);
    }
  }
  void value(const char* name, std::string& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (!j->is_string()) contentFail(where(name), "expected a text");
      v = j->get<std::string>();
    }
  }
  void value(const char* name, Vector2& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      auto a = numbers(*j, name, 2, 2, fl);
      v = {a[0], a[1]};
    }
  }
  void value(const char* name, Vector3& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      auto a = numbers(*j, name, 3, 3, fl);
      v = {a[0], a[1], a[2]};
    }
  }
  void value(const char* name, Quaternion& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // Three numbers are Euler angles, four are x, y, z, w and get normalised. Empty flags are
      // passed on purpose here: the field's range is not applied to the single numbers.
      auto a = numbers(*j, name, 3, 4, {});
      v = a.size() == 3 ? Quaternion::euler(a[0], a[1], a[2]) : Quaternion{a[0], a[1], a[2], a[3]}.normalized();
    }
  }
  void value(const char* name, Color& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      v = parseColor(*j, where(name));
      for (float c : {v.r, v.g, v.b, v.a}) checkRange(name, fl, c);
    }
  }
  void value(const char* name, Curve& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) v = parseCurve(*j, where(name));
  }
  void value(const char* name, TemplateRef& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // An explicit null clears the name, unlike a missing key, which leaves the default in place.
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required template is not set");
        v.name.clear();
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected a template name");
      std::string n = j->get<std::string>();
      if (!world_) contentFail(where(name), "templates can't be named here");
      if (!world_->content().hasTemplate(n)) contentFail(where(name), "there is no template '" + n + "'");
      v.name = n;
    }
  }
  // Only queues the reference, since the target may stand further down in the file; resolveRefs
  // looks it up later. A null is accepted without calling bind, so the field stays as it was.
  void reference(const char* name, GameObject*, std::function<bool(GameObject*)> bind, const char* wanted,
                 const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required reference is not set");
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected an object path");
      ctx_.refs.push_back({j->get<std::string>(), std::move(bind), wanted, where(name)});
    }
  }
  // Unlike a reference, an asset is fetched at once. An exception from the loader is thrown again
  // as a ContentError that names the file, object and field, and a null result is an error too.
  void asset(const char* name, std::type_index type, const std::shared_ptr<void>&,
             std::function<void(std::shared_ptr<void>)> bind, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required asset is not set");
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected an asset name");
      std::string n = j->get<std::string>();
      if (!world_ || !world_->assets().hasLoader(type)) contentFail(where(name), "assets of type " + readableType(type.name()) + " can't be loaded here");
      std::shared_ptr<void> a;
      try {
        a = world_->assets().get(type, n);
      } catch (const std::exception& e) {
        contentFail(where(name), std::string("asset '") + n + "': " + e.what());
      }
      if (!a) contentFail(where(name), "there is no asset '" + n + "'");
      bind(a);
    }
  }
  [[noreturn]] void fail(const char* name, const std::string& problem) override { contentFail(where(name), problem); }
  bool beginRecord(const char* name, const FieldFlags& fl) override {
    const json* j = child(name, fl);
    // A record the file leaves out keeps its defaults, but its required
    // fields still have to be there: visit it as an empty one.
    if (!j) j = &emptyObject();
    if (!j->is_object()) contentFail(where(name), "expected an object of fields");
    // A record inside a list comes without a name; its label is then empty and adds nothing to the
    // path in messages.
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void endRecord() override {
    checkAllUsed({});
    stack_.pop_back();
  }
  // A missing list returns false and leaves count alone, so the defaults can stay. An empty list
  // in the file returns true with a count of 0.
  bool beginList(const char* name, size_t& count, const FieldFlags& fl) override {
    const json* j = child(name, fl);
    if (!j) return false;
    if (!j->is_array()) contentFail(where(name), "expected a list");
    count = j->size();
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void beginItem(size_t index) override {
    // This refers to the JSON node, not to the frame, so it stays valid when the push below makes
    // the stack move its frames. The index must be below the count given by beginList, as the
    // lookup doesn't check it.
    const json& list = *stack_.back().node;
    stack_.push_back({&list[index], {}});
    stack_.back().isItem = true;
    stack_.back().index = index;
  }
  void endItem() override { stack_.pop_back(); }
  void endList() override { stack_.pop_back(); }
  // The keys are data here, not field names, so endMap runs no check for unknown ones. Notes are
  // left out of the list and never reach the component.
  bool beginMap(const char* name, std::vector<std::string>& keys, const FieldFlags& fl) override {
    const json* j = child(name, fl);
    if (!j) return false;
    if (!j->is_object()) contentFail(where(name), "expected an object of names and values");
    keys.clear();
    for (auto& [k, v] : j->items())
      if (!isComment(k)) keys.push_back(k);
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void endMap() override { stack_.pop_back(); }

 private:
  // One JSON node that is being read: the component, or a record, list, item or map inside it.
  // `used` collects the keys that were asked for and found, for checkAllUsed to compare with what
  // the file holds.
  struct Frame {
    const json* node;
    std::string label;
    std::set<std::string> used;
    bool isItem = false;
    size_t index = 0;
  };

  static const json& emptyObject() {
    static const json empty = json::object();
    return empty;
  }

  // Finds a field in the innermost frame and marks it as used. Null means the file leaves it out,
  // which is an error only for a required field. A JSON null is found like any other value, so
  // callers that accept it must test for it themselves.
  const json* child(const char* name, const FieldFlags& fl) {
    Frame& f = stack_.back();
    if (!name) return f.node;  // a list item itself
    if (!f.node->is_object()) contentFail(where(name), "expected an object of fields");
    auto it = f.node->find(name);
    if (it == f.node->end()) {
      if (fl.required()) contentFail(where(name), "a required field is missing");
      return nullptr;
    }
    f.used.insert(name);
    return &*it;
  }

  std::string where(const char* name) const {
    std::string field;
    // For field x of a record that is item 2 of the list "points", the frames give "points", then
    // "[2]" without a dot, then the record's empty label, and the name adds ".x": "points[2].x".
    for (size_t i = 1; i < stack_.size(); ++i) {
      const std::string l = stack_[i].isItem ? "[" + std::to_string(stack_[i].index) + "]" : stack_[i].label;
      if (!field.empty() && !l.empty() && l[0] != '[') field += ".";
      field += l;
    }
    if (name) {
      if (!field.empty()) field += ".";
      field += name;
    }
    // A fault of the whole (an asset's arrays that disagree) names no field.
    if (field.empty()) return ctx_.file + ": object '" + objectPath_ + "'";
    return ctx_.file + ": object '" + objectPath_ + "': field '" + field + "'";
  }

  void checkRange(const char* name, const FieldFlags& fl, double v) {
    if (!fl.inRange(v)) contentFail(where(name), "expected a number from " + number(fl.min) + " to " + number(fl.max));
  }
  // An infinite bound equals its own floor but fails the size test, so it is printed by "%g" as
  // "inf". The size test also keeps the whole numbers to 15 digits or so, which fit the buffer.
  static std::string number(double d) {
    char b[32];
    // Whole bounds as written (2147483647, not 2.14748e+09).
    if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(b, sizeof b, "%.0f", d);
    else std::snprintf(b, sizeof b, "%g", d);
    return b;
  }

  // Both limits are included. The result has at least `lo` entries, which is why callers index
  // that far without looking at its size.
  std::vector<float> numbers(const json& j, const char* name, size_t lo, size_t hi, const FieldFlags& fl) {
    if (!j.is_array() || j.size() < lo || j.size() > hi) {
      contentFail(where(name), lo == hi ? "expected a list of " + std::to_string(lo) + " numbers"
                                 : "expected a list of " + std::to_string(lo) + " to " + std::to_string(hi) + " numbers");
    }
    std::vector<float> out;
    for (auto& e : j) {
      if (!e.is_number()) contentFail(where(name), "expected numbers only");
      out.push_back(toFloat(e, where(name)));
      checkRange(name, fl, out.back());
    }
    return out;
  }

  static Color parseColor(const json& j, const std::string& w) {
    if (j.is_string()) {
      if (auto c = parseHexColor(j.get<std::string>())) return *c;
      contentFail(w, "expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\"");
    }
    if (!j.is_array() || j.size() < 3 || j.size() > 4) contentFail(w, "expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\"");
    // Alpha starts at 1, so [1, 0.5, 0] becomes an opaque (1, 0.5, 0, 1). The field's range is not
    // known here; the caller checks the four channels afterwards.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) contentFail(w, "expected numbers in the colour");
      c[i] = toFloat(j[i], w);
    }
    return {c[0], c[1], c[2], c[3]};
  }

  // Infinity is allowed as a tangent, in the same two spellings as for a float field. A negative
  // one has no spelling and is refused.
  static float tangent(const json& v, const std::string& w) {
    if (v.is_string() && (v.get<std::string>() == "Infinity" || v.get<std::string>() == "inf")) return INFINITY;
    if (!v.is_number()) contentFail(w, "expected a number as tangent");
    return toFloat(v, w);
  }

  // [[t, v], [t, v, in, out], {"t":, "v":, "in":, "out":}] or {"keys": [...], "tangents": "smooth"|"linear"}.
  static Curve parseCurve(const json& j, const std::string& w) {
    // A bare list is its own list of keys and is always "smooth"; only the object form can choose
    // the mode. The mode matters just for keys that give no tangents.
    const json* keys = &j;
    std::string mode = "smooth";
    if (j.is_object()) {
      auto k = j.find("keys");
      if (k == j.end()) contentFail(w, "expected \"keys\" in the curve");
      keys = &*k;
      if (auto m = j.find("tangents"); m != j.end()) {
        if (!m->is_string() || (*m != "smooth" && *m != "linear")) contentFail(w, "tangents must be \"smooth\" or \"linear\"");
        mode = m->get<std::string>();
      }
    }
    if (!keys->is_array()) contentFail(w, "expected a list of keys");
    // An empty curve would read as 0 everywhere without a word.
    if (keys->empty()) contentFail(w, "a curve needs at least one key");
    std::vector<Keyframe> out;
    // Runs parallel to `out` and marks the keys whose tangents came from the file, so that the
    // last loop doesn't overwrite them.
    std::vector<bool> given;
    for (auto& k : *keys) {
      Keyframe kf;
      bool hasTangents = false;
      if (k.is_array()) {
        if (k.size() != 2 && k.size() != 4) contentFail(w, "a key is [time, value] or [time, value, in, out]");
        if (!k[0].is_number() || !k[1].is_number()) contentFail(w, "a key's time and value are numbers");
        kf.time = toFloat(k[0], w);
        kf.value = toFloat(k[1], w);
        if (k.size() == 4) {
          kf.inTangent = tangent(k[2], w);
          kf.outTangent = tangent(k[3], w);
          hasTangents = true;
        }
      } else if (k.is_object()) {
        if (!k.contains("t") || !k.contains("v") || !k["t"].is_number() || !k["v"].is_number())
          contentFail(w, "a key needs numbers \"t\" and \"v\"");
        kf.time = toFloat(k["t"], w);
        kf.value = toFloat(k["v"], w);
        // One tangent is enough to count both as given, and the other becomes 0: {"t": 1, "v": 2,
        // "in": 3} enters with slope 3 and leaves with slope 0.
        if (k.contains("in") || k.contains("out")) {
          kf.inTangent = k.contains("in") ? tangent(k["in"], w) : 0.0f;
          kf.outTangent = k.contains("out") ? tangent(k["out"], w) : 0.0f;
          hasTangents = true;
        }
      } else {
        contentFail(w, "a key is [time, value] or [time, value, in, out]");
      }
      out.push_back(kf);
      given.push_back(hasTangents);
    }
    // Two keys may share the same time; only going back is refused.
    for (size_t i = 1; i < out.size(); ++i)
      if (out[i].time < out[i - 1].time) contentFail(w, "keys must be in time order");
    // Fill the tangents the file left out.
    const size_t n = out.size();
    // Take the keys (0, 0), (1, 2) and (3, 3). The slopes beside the middle key are 2 and 0.5:
    // "linear" keeps them as its in and out tangents, "smooth" uses (3 - 0) / (3 - 0) = 1 for
    // both. The first and last key have one neighbour and take the slope towards it, and a single
    // key gets 0.
    for (size_t i = 0; i < n; ++i) {
      if (given[i]) continue;
      float in = 0, outT = 0;
      // The lower bound on the time step keeps keys at the same time from dividing by zero.
      if (i > 0) in = (out[i].value - out[i - 1].value) / std::max(1e-6f, out[i].time - out[i - 1].time);
      if (i + 1 < n) outT = (out[i + 1].value - out[i].value) / std::max(1e-6f, out[i + 1].time - out[i].time);
      if (mode == "linear") {
        out[i].inTangent = i > 0 ? in : outT;
        out[i].outTangent = i + 1 < n ? outT : in;
      } else {
        float s = (i > 0 && i + 1 < n) ? (out[i + 1].value - out[i - 1].value) / std::max(1e-6f, out[i + 1].time - out[i - 1].time)
                                        : (i > 0 ? in : outT);
        out[i].inTangent = out[i].outTangent = s;
      }
    }
    return Curve(std::move(out));
  }

  World* world_;
  BuildContext& ctx_;
  std::string objectPath_;
  std::vector<Frame> stack_;
};

// The list must have exactly n numbers, so callers can index the result up to n - 1.
std::vector<float> readNumbers(const json& j, size_t n, const std::string& w, const char* what) {
  if (!j.is_array() || j.size() != n) contentFail(w, std::string("expected ") + what + " as a list of " + std::to_string(n) + " numbers");
  std::vector<float> out;
  for (auto& e : j) {
    if (!e.is_number()) contentFail(w, std::string("expected ") + what + " as numbers");
    out.push_back(toFloat(e, w));
  }
  return out;
}

// The keys an object (or a template instance) may carry besides its components.
void applyObjectKeys(GameObject* g, const json& j, const std::string& where) {
  auto at = [&](const char* k) { return where + ": field '" + k + "'"; };
  // Only keys that are present are applied. A template instance goes through here after its tree
  // is built, so what it doesn't mention stays as the template set it.
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) contentFail(at("name"), "expected a text");
    g->setName(it->get<std::string>());
  }
  if (auto it = j.find("tag"); it != j.end()) {
    if (!it->is_string()) contentFail(at("tag"), "expected a text");
    g->setTag(it->get<std::string>());
  }
  if (auto it = j.find("layer"); it != j.end()) {
    // The number has to be written as an integer: 3 is a layer, 3.0 is not, although an int field
    // of a component would take it.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 31) contentFail(at("layer"), "expected a layer 0 to 31");
    g->setLayer(it->get<int>());
  }
  if (auto it = j.find("position"); it != j.end()) {
    auto a = readNumbers(*it, 3, at("position"), "a position");
    g->transform().setLocalPosition({a[0], a[1], a[2]});
  }
  if (auto it = j.find("rotation"); it != j.end()) {
    // Euler angles as people write them, or [x, y, z, w] as dumps do.
    if (it->is_array() && it->size() == 4) {
      auto a = readNumbers(*it, 4, at("rotation"), "a rotation");
      g->transform().setLocalRotation(Quaternion{a[0], a[1], a[2], a[3]}.normalized());
    } else {
      // A list of any other length ends up here as well, so the message asks for three Euler
      // angles.
      auto a = readNumbers(*it, 3, at("rotation"), "Euler angles");
      g->transform().setLocalRotation(Quaternion::euler(a[0], a[1], a[2]));
    }
  }
  if (auto it = j.find("scale"); it != j.end()) {
    auto a = readNumbers(*it, 3, at("scale"), "a scale");
    g->transform().setLocalScale({a[0], a[1], a[2]});
  }
  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) contentFail(at("active"), "expected true or false");
    g->setActive(it->get<bool>());
  }
}

// Runs after all objects of the file exist. The first part of a path is matched against the file's
// top-level names and the rest is left to Transform::find: "Car/Body/Wheel" finds the top "Car"
// and then asks it for "Body/Wheel". If two tops share a name, the first in the file wins.
void resolveRefs(BuildContext& ctx) {
  for (auto& r : ctx.refs) {
    std::string_view path = r.path;
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    GameObject* top = nullptr;
    for (auto& [n, g] : ctx.tops)
      if (n == first) {
        top = g;
        break;
      }
    GameObject* target = nullptr;
    if (top) {
      if (slash == std::string_view::npos) {
        target = top;
      } else if (Transform* t = top->transform().find(path.substr(slash + 1))) {
        target = &t->gameObject();
      }
    }
    if (!target) contentFail(r.where, "there is no object at '" + r.path + "'");
    // The target exists but bind turned it down, which is reported as the object lacking the
    // wanted type.
    if (!r.bind(target)) contentFail(r.where, "object '" + r.path + "' has no " + readableType(r.wanted.c_str()));
  }
  ctx.refs.clear();
}

class Builder {
 public:
  Builder(World& world, const ContentLibrary& lib) : world_(world), lib_(lib) {}

  // Builds one object, its components and then its children, and returns it without waking it. If
  // anything throws, the half-made tree stays in the world, and the code that started the build
  // frees it through freeUnfinished.
  GameObject* object(const json& j, GameObject* parent, BuildContext& ctx, const std::string& parentPath, int depth) {
    // Children and nested templates both count on from the depth they are given. A template that
    // contains itself is not in the prefab cache until its compile ends, so each level comes back
    // through here until the limit stops it.
    if (depth > 64) contentFail(ctx.file + ": object '" + parentPath + "'", "objects nest too deeply (a template that contains itself?)");
    if (!j.is_object()) contentFail(ctx.file + ": object under '" + parentPath + "'", "expected an object");
    // Has to come before the check for known keys, since an instance allows a different set of
    // them.
    if (auto t = j.find("template"); t != j.end()) return instance(j, *t, parent, ctx, parentPath, depth);

    std::string name = "GameObject";
    // A name that is not a text is passed over here only to have something to call the object;
    // applyObjectKeys refuses it a few lines on.
    if (auto n = j.find("name"); n != j.end() && n->is_string()) name = n->get<std::string>();
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    std::string where = ctx.file + ": object '" + path + "'";
    static const std::set<std::string> known = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                                "components", "children", "keepAcrossScenes"};
    for (auto& [k, v] : j.items())
      if (!known.count(k) && !isComment(k)) contentFail(where + ": field '" + k + "'", "unknown key");

    GameObject* g = world_.createSilent(name, parent);
    applyObjectKeys(g, j, where);
    if (auto it = j.find("keepAcrossScenes"); it != j.end() && it->is_boolean() && it->get<bool>()) g->keepAcrossScenes();

    if (auto comps = j.find("components"); comps != j.end()) {
      if (!comps->is_array()) contentFail(where + ": field 'components'", "expected a list");
      for (auto& cj : *comps) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
          contentFail(where + ": field 'components'", "each component needs a \"type\"");
        std::string type = cj["type"].get<std::string>();
        auto c = world_.registry().create(type);
        if (!c) contentFail(where + ": field 'components'", "unknown component type '" + type + "'");
        if (auto en = cj.find("enabled"); en != cj.end()) {
          if (!en->is_boolean()) contentFail(where + ": " + type + ": field 'enabled'", "expected true or false");
          c->setEnabled(en->get<bool>());
        }
        // attach takes ownership, so the raw pointer is what the reflect goes on with. The
        // component is already part of its object when its fields are read.
        Component* raw = g->attach(std::move(c), type);
        // The quotes inside this string close and reopen those that where() puts around the
        // object, giving: object 'Car' component 'Body': field 'mass'.
        JsonFields f(&world_, ctx, path + "' component '" + type, cj);
        raw->reflect(f);
        // These two keys were read above and not by the reflect, so they would otherwise be
        // reported as unknown.
        f.checkAllUsed({"type", "enabled"});
      }
    }
    if (auto ch = j.find("children"); ch != j.end()) {
      if (!ch->is_array()) contentFail(where + ": field 'children'", "expected a list");
      for (auto& cj : *ch) object(cj, g, ctx, path, depth + 1);
    }
    return g;
  }

  // A template's tree with its own references resolved, not yet woken, read
  // from its JSON (what a prefab is compiled from).
  GameObject* templateTree(const std::string& name, GameObject* parent, int depth) {
    auto parsed = std::static_pointer_cast<const json>(lib_.parseTemplate(name));
    // A fresh context keeps the template's references apart from those of the file that is being
    // read around it.
    BuildContext ctx;
    ctx.file = "templates/" + name + ".json";
    GameObject* root = object(*parsed, parent, ctx, "", depth + 1);
    root->setTemplateName(name);
    // Paths in a template file begin with the root's name as the file writes it, or with the
    // default name if it writes none.
    std::string fileName = parsed->value("name", std::string("GameObject"));
    ctx.tops.emplace_back(fileName, root);
    resolveRefs(ctx);
    return root;
  }

 private:
  GameObject* instance(const json& j, const json& t, GameObject* parent, BuildContext& ctx, const std::string& parentPath,
                       int depth) {
    std::string where = ctx.file + ": object under '" + (parentPath.empty() ? "(top)" : parentPath) + "'";
    if (!t.is_string()) contentFail(where + ": field 'template'", "expected a template name");
    std::string name = t.get<std::string>();
    if (!lib_.hasTemplate(name)) contentFail(where + ": field 'template'", "there is no template '" + name + "'");
    // Components and children are missing from this set, so an instance can place and rename a
    // template's root but not alter what is inside it.
    static const std::set<std::string> known = {"template", "name", "tag", "layer", "active", "position",
                                                "rotation", "scale", "keepAcrossScenes"};
    for (auto& [k, v] : j.items())
      if (!known.count(k) && !isComment(k)) contentFail(where + ": field '" + k + "'", "not allowed on a template instance");
    // The template's tree comes back with its own references bound. Passing the depth on is what
    // lets the nesting limit see through templates.
    GameObject* g = lib_.buildTemplate(world_, name, parent, depth);
    applyObjectKeys(g, j, where);
    if (auto it = j.find("keepAcrossScenes"); it != j.end() && it->is_boolean() && it->get<bool>()) g->keepAcrossScenes();
    return g;
  }

  World& world_;
  const ContentLibrary& lib_;
};

}  // namespace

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

// Reads an asset's fields with the same reader and the same strictness as a component's. `world`
// may be null; then a field that names a template or an asset is an error.
void readAssetJson(std::string_view text, const std::string& file, const std::string& object,
                   const std::function<void(Fields&)>& reflect, World* world) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception&) {
    JsonProblem p = locateJsonProblem(std::string(text));
    throw ContentError(file + ": invalid JSON: " + p.where + ": " + (p.ok() ? "can't be read" : p.what));
  }
  if (!j.is_object()) contentFail(file, "expected an object of fields");
  BuildContext ctx;
  ctx.file = file;
  // The reader keeps pointers into j and a reference to ctx, so both are declared before it and
  // outlive it.
  JsonFields f(world, ctx, object, j);
  reflect(f);
  f.checkAllUsed({});
  // An asset is shared by many objects: it can't point into any one of them.
  if (!ctx.refs.empty()) contentFail(ctx.refs.front().where, "an asset file can't refer to objects");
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

// Reads the list on the first call and keeps it. A list that is missing, malformed or not an array
// gives an empty result without an error; contentFolderProblem is what tells those cases apart.
// The lock covers the reading too, so threads that come together wait for one result.
const std::vector<std::string>& ContentLibrary::sceneList() const {
  std::lock_guard lock(mutex_);
  if (!sceneList_) {
    sceneList_ = std::make_shared<std::vector<std::string>>();
    std::ifstream in(fs::path(dir_) / "scenes" / "list.json");
    if (in) {
      json j = json::parse(in, nullptr, false);
      if (j.is_array())
        for (auto& e : j)
          if (e.is_string()) sceneList_->push_back(e.get<std::string>());
    }
  }
  return *sceneList_;
}

// The label is both the cache key and the name used in messages. The JSON is returned as a pointer
// to void, and callers cast it back to const json.
std::shared_ptr<const void> ContentLibrary::parse(const std::string& path, const std::string& label) const {
  {
    // The lock is held for the look-up only, and taken again to store the result, so that reading
    // a large file doesn't hold up other threads. Two threads may then parse the same file; the
    // later one replaces the entry, and the earlier result lives on with whoever holds it.
    std::lock_guard lock(mutex_);
    if (auto it = cache_->files.find(label); it != cache_->files.end()) return it->second;
  }
  std::ifstream in(path);
  if (!in) throw ContentError(label + ": can't be read");
  std::stringstream ss;
  ss << in.rdbuf();
  std::shared_ptr<const json> j;
  const std::string text = ss.str();
  try {
    j = std::make_shared<const json>(json::parse(text));
  } catch (const json::exception&) {
    // A syntax error, or a number no type holds (1e400): said where it is.
    JsonProblem p = locateJsonProblem(text);
    throw ContentError(label + ": invalid JSON: " + p.where + ": " + (p.ok() ? "can't be read" : p.what));
  }
  std::lock_guard lock(mutex_);
  // Reached only after a good parse, so a file that failed is read anew the next time.
  cache_->files[label] = j;
  return j;
}

std::shared_ptr<const void> ContentLibrary::parseScene(const std::string& name) const {
  if (!hasScene(name)) throw ContentError("Scene '" + name + "' couldn't be loaded: there is no such scene");
  return parse((fs::path(dir_) / "scenes" / (name + ".json")).string(), "scenes/" + name + ".json");
}

// The existence check comes first because the name goes into a path.
std::shared_ptr<const void> ContentLibrary::parseTemplate(const std::string& name) const {
  if (!hasTemplate(name)) throw ContentError("there is no template '" + name + "'");
  return parse((fs::path(dir_) / "templates" / (name + ".json")).string(), "templates/" + name + ".json");
}

namespace {

// Walks a component's fields for their shape, not their values: every field
// is wanted (content's transient ones too), values are passed over, records,
// lists and maps are entered.
class ShapeWalk : public Fields {
 public:
  // Neither walk reads or writes plain values; `reading` is false so that a reflect treats its
  // fields as a source.
  bool reading() const override { return false; }
  bool textual() const override { return false; }
  bool wants(const FieldFlags&) const override { return true; }
  bool entersRecord(const FieldFlags&) const override { return true; }
  bool wantsEvents() const override { return true; }

  void value(const char*, bool&, const FieldFlags&) override { leaf(); }
  void value(const char*, int&, const FieldFlags&) override { leaf(); }
  void value(const char*, float&, const FieldFlags&) override { leaf(); }
  void value(const char*, std::string&, const FieldFlags&) override { leaf(); }
  void value(const char*, Vector2&, const FieldFlags&) override { leaf(); }
  void value(const char*, Vector3&, const FieldFlags&) override { leaf(); }
  void value(const char*, Quaternion&, const FieldFlags&) override { leaf(); }
  void value(const char*, Color&, const FieldFlags&) override { leaf(); }
  void value(const char*, Curve&, const FieldFlags&) override { leaf(); }
  void value(const char*, TemplateRef&, const FieldFlags&) override { leaf(); }
  void asset(const char*, std::type_index, const std::shared_ptr<void>&, std::function<void(std::shared_ptr<void>)>,
             const FieldFlags&) override {
    leaf();
  }
  [[noreturn]] void fail(const char* name, const std::string& problem) override {
    throw ContentError(std::string("field '") + (name ? name : "") + "': " + problem);
  }
  bool beginRecord(const char*, const FieldFlags&) override { return open(); }
  void endRecord() override { close(); }
  bool beginList(const char*, size_t&, const FieldFlags&) override { return open(); }
  void beginItem(size_t) override {}
  void endItem() override {}
  void endList() override { close(); }
  bool beginMap(const char*, std::vector<std::string>&, const FieldFlags&) override { return open(); }
  void endMap() override { close(); }

 protected:
  // Both walks below do their work in whole(), the hook that is given a field's address before its
  // value is visited.
  ShapeWalk() { offersWhole_ = true; }
  virtual void leaf() {}
  // The depth tells the subclasses a top-level field, at 0, from what lies inside one. Items are
  // not counted, since they occur only within a list that already is.
  virtual bool open() {
    ++depth_;
    return true;
  }
  virtual void close() { --depth_; }
  int depth_ = 0;  // records, lists and maps entered
};

// Walks a component read from its JSON and writes down how to copy it: where
// each top-level field lies in the object, and the objects its references name.
// A field outside the object (the reflect converts through a local), a value
// not declared through a field, or a reference out of the template leaves the
// component to the binary codec.
class CopyRecorder final : public ShapeWalk {
 public:
  using Part = ContentLibrary::Prefab::Part;
  // `base` is the start of the most derived object and `size` its full size, so a field belongs to
  // the component if its address lies from base up to base + size.
  CopyRecorder(const char* base, size_t size, const std::unordered_map<const GameObject*, uint32_t>& index, Part& part)
      : base_(base), size_(size), index_(index), part_(part) {}
  // Also false if the walk ended inside a record, or if a field was announced by whole() and its
  // value never came.
  bool ok() const { return ok_ && depth_ == 0 && !pending_; }

  void reference(const char*, GameObject* current, std::function<bool(GameObject*)>, const char*,
                 const FieldFlags&) override {
    uint32_t slot = 0;
    if (current) {
      auto it = index_.find(current);
      // A target outside the template only makes this recorder give up. compile then encodes the
      // component instead, and its writeReference words the error.
      if (it == index_.end()) ok_ = false;
      else slot = it->second + 1;
    }
    // A top-level reference is bound by its offset. One that lies deeper has no fixed place, so
    // only its slot is noted in visit order, and the top-level field around it is marked as one to
    // visit again.
    if (depth_ == 0 && pendingBind_) {
      part_.binds.push_back({pendingOffset_, pendingBind_, slot});
    } else {
      part_.refs.push_back(slot);
      if (!part_.patch.empty()) part_.patch.back() = true;
    }
    leaf();
  }

 protected:
  // Announces a top-level field; the value, reference or record that follows completes it. Within
  // a record or list nothing is recorded, because copying the field around it already covers its
  // contents.
  bool whole(const char*, void* field, FieldCopy copy, RefBind bind, const FieldFlags&) override {
    if (depth_ > 0) return false;
    pending_ = true;
    pendingBind_ = nullptr;
    // One entry for each top-level field, in visit order. RefPatcher counts its calls the same
    // way, so the two only match if the reflect visits the same fields each time.
    part_.patch.push_back(false);
    const char* at = static_cast<const char*>(field);
    // An address outside the component is a local variable of the reflect, and an offset to it
    // would mean nothing in another object.
    if (at < base_ || at >= base_ + size_) {
      ok_ = false;
    } else if (bind) {
      pendingBind_ = bind;
      pendingOffset_ = static_cast<size_t>(at - base_);
    } else if (!copy) {
      ok_ = false;
    } else {
      part_.copies.push_back({static_cast<size_t>(at - base_), copy});
    }
    return false;  // looked into: its references are written down
  }
  // Ends a top-level field. A value that arrives without having been announced has no known
  // address, so the component can't be copied.
  void leaf() override {
    if (depth_ > 0) return;
    if (!pending_) ok_ = false;
    pending_ = false;
    pendingBind_ = nullptr;
  }
  bool open() override {
    if (depth_ == 0 && !pending_) ok_ = false;
    return ShapeWalk::open();
  }
  // Coming back to depth 0 completes the announced record, list or map, as leaf() does for a plain
  // value.
  void close() override {
    ShapeWalk::close();
    if (depth_ == 0) pending_ = false;
  }

 private:
  const char* base_;
  size_t size_;
  const std::unordered_map<const GameObject*, uint32_t>& index_;
  Part& part_;
  bool pending_ = false;  // a top-level field was announced; its value follows
  RefBind pendingBind_ = nullptr;  // ... and it is a reference, at this offset
  size_t pendingOffset_ = 0;
  bool ok_ = true;
};

// Binds the references that a copied component holds deeper down (in
// records, lists, events) to the objects of the new instance, in the order the
// recorder met them; fields without such references are skipped.
class RefPatcher final : public ShapeWalk {
 public:
  using Part = ContentLibrary::Prefab::Part;
  RefPatcher(const Part& part, const std::vector<GameObject*>& objects) : part_(part), objects_(objects) {}
  // Every slot and every top-level field must have been met, no more and no fewer; anything else
  // means that the reflect took another path than when it was recorded.
  bool ok() const { return ok_ && ref_ == part_.refs.size() && field_ == part_.patch.size(); }

  void reference(const char*, GameObject*, std::function<bool(GameObject*)> bind, const char*,
                 const FieldFlags&) override {
    if (ref_ >= part_.refs.size()) {
      ok_ = false;
      return;
    }
    // Slots are used up strictly in order: with refs {3, 0}, the first reference met gets
    // objects[2] and the second gets null.
    uint32_t slot = part_.refs[ref_++];
    if (!bind(slot ? objects_[slot - 1] : nullptr)) ok_ = false;
  }

 protected:
  bool whole(const char*, void*, FieldCopy, RefBind, const FieldFlags&) override {
    if (depth_ > 0) return false;
    // Returning true ends the field here, false has it visited. A field beyond the recorded ones
    // is skipped too, but field_ has then outgrown patch, and ok() reports it.
    size_t k = field_++;
    return k >= part_.patch.size() || !part_.patch[k];  // nothing deeper to bind: already copied
  }

 private:
  const Part& part_;
  const std::vector<GameObject*>& objects_;
  size_t field_ = 0, ref_ = 0;
  bool ok_ = true;
};

// Used for writing a blob and for reading it back: both sides must select the same fields, or the
// bytes would be taken for the wrong ones. The limits on texts and lists are lifted, as the blob
// is made in this process from content already read.
BinaryOptions prefabOptions(World& world) {
  BinaryOptions o;
  o.select = FieldSelect::Content;
  o.world = &world;
  o.events = true;
  o.maxText = o.maxList = SIZE_MAX;
  return o;
}

}  // namespace

std::shared_ptr<const ContentLibrary::Prefab> ContentLibrary::compile(World& world, const std::string& name,
                                                                       int depth) const {
  // An entry is only added at the very end, so a template that is still being compiled is not
  // found here.
  if (auto it = cache_->prefabs.find(name); it != cache_->prefabs.end()) return it->second;
  // Read the JSON once, the usual way (its errors are the usual ones), then
  // write down what it made and let it go: it never woke.
  Builder b(world, *this);
  GameObject* root = b.templateTree(name, nullptr, depth);
  auto prefab = std::make_shared<Prefab>();
  std::vector<GameObject*> order;
  std::unordered_map<const GameObject*, uint32_t> index;
  std::vector<GameObject*> stack{root};
  // Children are pushed in reverse so that they are popped in their own order. A root with
  // children A and B, where A has a child A1, gives root, A, A1, B with indices 0 to 3. Parents
  // thus come before their children, which replay depends on.
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    index[g] = static_cast<uint32_t>(order.size());
    order.push_back(g);
    auto& ch = g->transform().children();
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
  BinaryOptions o = prefabOptions(world);
  std::string problem;
  // A reference that leads out is noted and not thrown here, so that the tree can be destroyed
  // before the error is raised.
  o.writeReference = [&](ByteWriter& w, GameObject* target) {
    auto it = target ? index.find(target) : index.end();
    if (target && it == index.end()) problem = "a reference leads out of the template, to '" + target->path() + "'";
    w.varU(it == index.end() ? 0 : it->second + 1);
  };
  // Assets are told apart by address: one used by several components takes a single slot. Slot 0
  // stands for none, so the first asset is written as 1.
  std::unordered_map<const void*, uint32_t> assetSlots;
  o.writeAsset = [&](ByteWriter& w, std::type_index, const std::shared_ptr<void>& a) {
    if (!a) {
      w.varU(0);
      return;
    }
    auto [it, added] = assetSlots.emplace(a.get(), static_cast<uint32_t>(prefab->assets.size()));
    if (added) prefab->assets.push_back(a);
    w.varU(it->second + 1);
  };
  for (GameObject* g : order) {
    Prefab::Node n;
    n.name = g->name();
    n.tag = g->tag();
    n.templateName = g->templateName();
    n.layer = g->layer();
    n.active = g->activeSelf();
    n.persistent = g->keptAcrossScenes();
    n.position = g->transform().localPosition();
    n.rotation = g->transform().localRotation();
    n.scale = g->transform().localScale();
    n.parent = g == root ? -1 : static_cast<int>(index.at(&g->transform().parent()->gameObject()));
    n.childCount = static_cast<uint32_t>(g->transform().childCount());
    n.tagged = n.tag != "Untagged";
    n.firstPart = static_cast<uint32_t>(prefab->parts.size());
    for (auto& c : g->components()) {
      Prefab::Part p;
      p.type = c->typeName();
      p.factory = world.registry().factory(p.type);
      p.enabled = c->enabled();
      // Without a factory or a known size there is no telling which fields lie inside the object,
      // and the component goes to the codec below.
      const size_t size = world.registry().objectSize(std::type_index(typeid(*c)));
      if (p.factory && size) {
        // A dynamic_cast to void yields the start of the whole object, wherever its Component base
        // lies in it. The same cast is used on the receiving side, so that the offsets agree.
        const char* base = static_cast<const char*>(dynamic_cast<const void*>(c.get()));
        CopyRecorder rec(base, size, index, p);
        c->reflect(rec);
        if (rec.ok()) {
          // The prototype is a new component that takes over the recorded fields, so it outlives
          // the tree destroyed below. Top-level references are not among the copies; replay binds
          // them anew for each instance.
          p.proto = (*p.factory)();
          char* to = static_cast<char*>(dynamic_cast<void*>(p.proto.get()));
          for (const Prefab::Part::Copy& cp : p.copies) cp.copy(to + cp.offset, base + cp.offset);
          p.needsPatch = std::find(p.patch.begin(), p.patch.end(), true) != p.patch.end();
        } else {
          // The recorder may have filled these lists in part before it gave up. They must not stay
          // beside a blob.
          p.copies.clear();
          p.binds.clear();
          p.refs.clear();
          p.patch.clear();
        }
      }
      if (!p.proto) {
        ByteWriter w;
        encodeFields(w, [&](Fields& f) { c->reflect(f); }, o);
        p.blob = w.take();
      }
      prefab->parts.push_back(std::move(p));
    }
    n.partCount = static_cast<uint32_t>(prefab->parts.size()) - n.firstPart;
    prefab->nodes.push_back(std::move(n));
  }
  // The tree was only needed to be written down. It goes before the error is thrown, so a failed
  // compile doesn't leave it in the world.
  world.destroyImmediate(root);
  if (!problem.empty()) throw ContentError("templates/" + name + ".json: " + problem);
  cache_->prefabs[name] = prefab;
  return prefab;
}

// Goes through the JSON even if a prefab exists, though templates nested in this one are still
// replayed from theirs. The tree is returned without being woken.
GameObject* ContentLibrary::readTemplate(World& world, const std::string& name, GameObject* parent) const {
  Builder b(world, *this);
  return b.templateTree(name, parent, 0);
}

size_t ContentLibrary::compiledTemplates() const { return cache_->prefabs.size(); }

// Without a pose, the root keeps the position and rotation from the file. The caller has to wake
// the tree.
GameObject* ContentLibrary::buildTemplate(World& world, const std::string& name, GameObject* parent, int depth) const {
  return replay(world, name, parent, depth, nullptr, nullptr);
}

// Builds an instance in two passes: first all objects and components with their plain values, then
// the references, which may point anywhere in the tree. `position` and `rotation` are given
// together or not at all, since the rotation is read whenever there is a position. The result is
// not woken.
GameObject* ContentLibrary::replay(World& world, const std::string& name, GameObject* parent, int depth,
                                   const Vector3* position, const Quaternion* rotation) const {
  // Comes before the shared lists are filled, because a compile can replay nested templates, and
  // those may use the same lists.
  std::shared_ptr<const Prefab> prefab = compile(world, name, depth);
  const Prefab& p = *prefab;
  // The lists of the outermost replay are kept for the next one (a nested
  // template's replay, during a compile, makes its own).
  std::vector<GameObject*> ownObjects;
  std::vector<Component*> ownParts;
  const bool outer = !cache_->replaying;
  std::vector<GameObject*>& objects = outer ? cache_->objects : ownObjects;
  std::vector<Component*>& parts = outer ? cache_->parts : ownParts;
  // Puts the flag back on every way out, exceptions included; otherwise later replays would no
  // longer use the kept lists.
  struct Mark {
    bool& on;
    bool was;
    ~Mark() { on = was; }
  } mark{cache_->replaying, cache_->replaying};
  cache_->replaying = true;
  objects.assign(p.nodes.size(), nullptr);
  parts.assign(p.parts.size(), nullptr);
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    const Prefab::Node& n = p.nodes[i];
    // The parent's index is lower than i, so its object has already been made. Only the root has
    // no parent in the prefab and takes the one passed in.
    GameObject* g = world.createSilent(n.name, n.parent < 0 ? parent : objects[static_cast<size_t>(n.parent)]);
    objects[i] = g;
    g->transform_.children_.reserve(n.childCount);
    g->components_.reserve(n.partCount);
    if (n.tagged) g->setTag(n.tag);
    if (!n.templateName.empty()) g->setTemplateName(n.templateName);
    g->setLayer(n.layer);
    // Posed before it has children, so no change runs down a tree; the
    // rotation was already normalised when the template was read.
    Transform& t = g->transform_;
    // Written straight into the fields, past the setters, so the transform has to be marked dirty
    // by hand.
    t.localPosition_ = n.position;
    t.localRotation_ = n.rotation;
    t.localScale_ = n.scale;
    t.markDirty();
    // Only the root is given the pose, and its scale stays as the file has it.
    if (i == 0 && position) t.setPositionAndRotation(*position, *rotation);
    if (!n.active) g->setActive(false);
    if (n.persistent) g->keepAcrossScenes();
    for (uint32_t k = n.firstPart; k < n.firstPart + n.partCount; ++k) {
      const Prefab::Part& part = p.parts[k];
      std::unique_ptr<Component> c = part.factory ? (*part.factory)() : world.registry().create(part.type);
      if (!c) throw ContentError("templates/" + name + ".json: unknown component type '" + part.type + "'");
      // Plain fields can be copied now, but references wait for the second pass, as later objects
      // don't exist yet.
      if (part.proto) {
        char* to = static_cast<char*>(dynamic_cast<void*>(c.get()));
        const char* from = static_cast<const char*>(dynamic_cast<const void*>(part.proto.get()));
        for (const Prefab::Part::Copy& cp : part.copies) cp.copy(to + cp.offset, from + cp.offset);
      }
      c->setEnabled(part.enabled);
      c->typeName_ = part.type;  // already the registered name: no look-up
      parts[k] = g->attach(std::move(c), part.type);
    }
  }
  // Every object and component exists: references and event targets bind as
  // the fields are replayed.
  BinaryOptions o = prefabOptions(world);
  // Undoes writeReference from compile: 0 is null, and slot i is the object at i - 1. The largest
  // valid slot therefore equals the number of objects.
  o.readReference = [&](ByteReader& r) -> GameObject* {
    uint64_t i = r.varU(objects.size(), "an object slot");
    return i == 0 ? nullptr : objects[i - 1];
  };
  o.readAsset = [&](ByteReader& r, std::type_index) -> std::shared_ptr<void> {
    uint64_t i = r.varU(p.assets.size(), "an asset slot");
    return i == 0 ? nullptr : p.assets[i - 1];
  };
  // Components are visited in the order they were attached. One with a prototype gets its
  // references bound, any other has all its fields decoded from its blob.
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    const Prefab::Node& n = p.nodes[i];
    for (uint32_t k = n.firstPart; k < n.firstPart + n.partCount; ++k) {
      Component* c = parts[k];
      if (p.parts[k].proto) {
        char* to = static_cast<char*>(dynamic_cast<void*>(c));
        for (const Prefab::Part::Bind& b : p.parts[k].binds)
          if (!b.bind(to + b.offset, b.slot ? objects[b.slot - 1] : nullptr))
            throw ContentError("templates/" + name + ".json: object '" + objects[i]->path() + "' component '" +
                               p.parts[k].type + "': a reference no longer finds what it needs");
        // Most of the saving lies here: a component without deeper references is finished and
        // needs no reflect at all.
        if (!p.parts[k].needsPatch) continue;
        RefPatcher patcher(p.parts[k], objects);
        c->reflect(patcher);
        if (!patcher.ok())
          throw ContentError("templates/" + name + ".json: object '" + objects[i]->path() + "' component '" +
                             p.parts[k].type + "': its references don't fit its fields");
        continue;
      }
      ByteReader r(p.parts[k].blob);
      if (!decodeFields(r, [c](Fields& f) { c->reflect(f); }, o))
        throw ContentError("templates/" + name + ".json: object '" + objects[i]->path() + "' component '" +
                           p.parts[k].type + "': " + r.error());
    }
  }
  // The first node is the template's root, and compile always writes at least that one.
  return objects[0];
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

// `parsedIn` must come from parseScene, because the cast back to JSON is not checked. The scene is
// added to what the world already holds.
void ContentLibrary::buildScene(World& world, const std::string& name, const std::shared_ptr<const void>& parsedIn) const {
  auto parsed = std::static_pointer_cast<const json>(parsedIn);
  BuildContext ctx;
  ctx.file = "scenes/" + name + ".json";
  Builder b(world, *this);
  std::vector<GameObject*> built;
  const std::vector<GameObject*> outer = unfinishedRoots(world);
  try {
    // The test for the key has to come before the look-up, which on const JSON requires the key to
    // exist.
    if (!parsed->is_object() || !parsed->contains("objects") || !(*parsed)["objects"].is_array())
      contentFail(ctx.file, "expected {\"objects\": [...]}");
    for (auto& [k, v] : parsed->items())
      if (k != "objects" && !isComment(k)) contentFail(ctx.file + ": field '" + k + "'", "unknown key");
    for (auto& oj : (*parsed)["objects"]) {
      GameObject* g = b.object(oj, nullptr, ctx, "", 0);
      built.push_back(g);
      // Uses the object's final name, so an instance that renames its template is found under the
      // new name.
      ctx.tops.emplace_back(g->name(), g);
    }
    // Waits for the last root, so that a reference can point forwards or into another root's tree.
    resolveRefs(ctx);
  } catch (...) {
    freeUnfinished(world, outer);
    throw;
  }
  // Waking starts only when the whole scene is built and bound, so the components of the first
  // root already find the objects of the last. Roots wake in file order.
  for (GameObject* g : built) world.wake(g);
}

}  // namespace moto
