// Content read from its JSON: the field reader that every scene, template and
// asset file goes through (with the content errors that name the file, the
// object and the field), and the builder of objects and their references.
#include "engine/scene/ContentReader.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/core/ColorText.h"
#include "engine/scene/AssetFile.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/Fields.h"
#include "engine/scene/JsonLocate.h"
#include "engine/scene/ParsedContent.h"
#include "engine/scene/World.h"

namespace moto {

using json = nlohmann::json;

// The parsed document itself, known to this file alone.
struct ParsedContent::Document {
  // Defined in this source file, so code that includes only the headers can hold a ParsedContent
  // but can't look into its JSON.
  json root;
};

ParsedContent::ParsedContent(std::string file, std::unique_ptr<Document> doc) : file_(std::move(file)), doc_(std::move(doc)) {}
// Defined here because unique_ptr needs the complete Document to delete it, and the type is
// complete only in this file.
ParsedContent::~ParsedContent() = default;

namespace {

// Turns a compiler's type name into one for an error message. Text that doesn't demangle is
// returned as it came, apart from the namespace prefix.
std::string readableType(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : mangled;
  // __cxa_demangle returns a malloc'd buffer, so it is freed here, after s has copied it. On
  // failure d is null, which free accepts.
  std::free(d);
  // Strips each occurrence, not just a leading one, so template arguments lose the prefix too:
  // "moto::Ref<moto::Body>" becomes "Ref<Body>".
  for (const char* ns : {"moto::"})
    for (size_t p; (p = s.find(ns)) != std::string::npos;) s.erase(p, std::string(ns).size());
  return s;
}

// Keys that start with "//" are notes for the people who tune the content.
bool isComment(const std::string& key) { return key.rfind("//", 0) == 0; }

// A reference that was read but not yet looked up. It waits because its target may stand later in
// the same file. bind stores the target and returns false when the object lacks what the field
// wants.
struct PendingRef {
  std::string path;
  std::function<bool(GameObject*)> bind;
  std::string wanted;
  std::string where;  // "file: object 'x': field 'y'"
};

// What one file gathers while it is built. Each template and each scene gets its own, so a path is
// looked up among that file's top names and can't reach into another file's.
struct BuildContext {
  std::string file;
  std::vector<PendingRef> refs;
  std::vector<std::pair<std::string, GameObject*>> tops;  // file-level names
};

}  // namespace

// Being noreturn, it lets callers go on to use a checked value without an else branch.
[[noreturn]] void contentFail(const std::string& where, const std::string& problem) {
  throw ContentError(where + ": " + problem);
}

namespace {
// A JSON number as a float; one that no float holds is bad content (the
// conversion itself would be undefined).
float toFloat(const json& e, const std::string& where) {
  const double d = e.get<double>();
  // The test is negated so that NaN, which fails every comparison, is refused as well. 1e39 fits a
  // double but is above the float limit of about 3.4e38, so it ends here.
  if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    char b[40];
    std::snprintf(b, sizeof b, "%g", d);
    contentFail(where, std::string("the number ") + b + " is too large");
  }
  return static_cast<float>(d);
}

// Reads the editor values of one component from its JSON object.
class JsonFields final : public Fields {
 public:
  // Without a World (an asset file read on its own) templates and assets can't be named.
  JsonFields(World* world, BuildContext& ctx, std::string objectPath, const json& node)
      : world_(world), ctx_(ctx), objectPath_(std::move(objectPath)) {
    // The bottom frame is the component or asset object itself. Its label stays empty and where()
    // skips it. The node is kept by pointer, so the JSON must outlive this reader.
    stack_.push_back({&node, ""});
  }

  // Every key of the component must be a field it knows: a misspelt field
  // would otherwise be silently ignored.
  void checkAllUsed(const std::set<std::string>& extra) {
    // Looks at the top frame, whose used set child() fills as fields are asked for. It must
    // therefore run after the fields were visited and before the frame is popped. extra holds keys
    // that the caller has read by itself.
    const json& n = *stack_.back().node;
    for (auto& [k, v] : n.items())
      if (!stack_.back().used.count(k) && !extra.count(k) && !isComment(k)) contentFail(where(k.c_str()), "unknown field");
  }

  bool reading() const override { return true; }
  bool textual() const override { return true; }
  // Content may set any field, transient ones too.
  bool wants(const FieldFlags&) const override { return true; }

  void value(const char* name, bool& v, const FieldFlags& fl) override {
    // child gives null for an optional key that is absent, and v then keeps the value it had. The
    // overloads below rely on the same rule for their defaults.
    if (const json* j = child(name, fl)) {
      if (!j->is_boolean()) contentFail(where(name), "expected true or false");
      v = j->get<bool>();
    }
  }
  void value(const char* name, int& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (!j->is_number()) contentFail(where(name), "expected a whole number");
      // Read as a double so that 3.0 passes as 3, while 2.5 and 3e9 are refused instead of being
      // cut or wrapped.
      double d = j->get<double>();
      // Range first: a cast of a number outside long long's is undefined.
      if (!(d >= INT32_MIN && d <= INT32_MAX) || d != std::floor(d)) contentFail(where(name), "expected a whole number");
      v = static_cast<int>(d);
      checkRange(name, fl, d);
    }
  }
  void value(const char* name, float& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // JSON has no literal for infinity, so it is written as text. It still goes through the
      // range check, so a field with a finite maximum refuses it. Any other text falls through to
      // the number error.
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
      // numbers has checked the count, so both elements exist. The field's range applies to each
      // of them separately.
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
      // Empty flags are passed in place of the field's own: one pair of bounds could not suit both
      // angles and quaternion parts.
      auto a = numbers(*j, name, 3, 4, {});
      // Three numbers are Euler angles and four are x, y, z, w. The four are scaled to unit
      // length, so [0, 0, 0, 2] is stored as [0, 0, 0, 1].
      v = a.size() == 3 ? Quaternion::euler(a[0], a[1], a[2]) : Quaternion{a[0], a[1], a[2], a[3]}.normalized();
    }
  }
  void value(const char* name, Color& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      v = parseColor(*j, where(name));
      // Checks all four channels, including the alpha of 1 that a three-number colour gets by
      // default.
      for (float c : {v.r, v.g, v.b, v.a}) checkRange(name, fl, c);
    }
  }
  void value(const char* name, Curve& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) v = parseCurve(*j, where(name));
  }
  void value(const char* name, TemplateRef& v, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // An explicit null clears a name that the defaults had set, whereas leaving the key out
      // keeps it.
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required template is not set");
        v.name.clear();
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected a template name");
      std::string n = j->get<std::string>();
      // Tested before the next line uses world_, which is null for an asset file read on its own.
      if (!world_) contentFail(where(name), "templates can't be named here");
      if (!world_->content().hasTemplate(n)) contentFail(where(name), "there is no template '" + n + "'");
      v.name = n;
    }
  }
  void reference(const char* name, GameObject*, std::function<bool(GameObject*)> bind, const char* wanted,
                 const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      // Null queues nothing and bind isn't called, so the field stays as it was.
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required reference is not set");
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected an object path");
      // The location text is made now, since the frame stack that it is built from will have
      // changed by the time resolveRefs reports a bad path.
      ctx_.refs.push_back({j->get<std::string>(), std::move(bind), wanted, where(name)});
    }
  }
  void asset(const char* name, std::type_index type, const std::shared_ptr<void>&,
             std::function<void(std::shared_ptr<void>)> bind, const FieldFlags& fl) override {
    if (const json* j = child(name, fl)) {
      if (j->is_null()) {
        if (fl.required()) contentFail(where(name), "a required asset is not set");
        return;
      }
      if (!j->is_string()) contentFail(where(name), "expected an asset name");
      std::string n = j->get<std::string>();
      // The type is known only at run time, so the world is asked for a loader before anything is
      // fetched. A missing world gives the same message.
      if (!world_ || !world_->assets().hasLoader(type)) contentFail(where(name), "assets of type " + readableType(type.name()) + " can't be loaded here");
      std::shared_ptr<void> a;
      try {
        a = world_->assets().get(type, n);
      } catch (const std::exception& e) {
        // A loader's failure is thrown again under the field that named the asset, so the message
        // tells both who asked and what went wrong inside.
        contentFail(where(name), std::string("asset '") + n + "': " + e.what());
      }
      // Stands outside the try block, so that its own error isn't caught there and wrapped a
      // second time.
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
    // A record that is a list item has no name and gets an empty label. It still needs its own
    // frame, so that its used keys are counted apart from the item's.
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void endRecord() override {
    // Has to come before the pop, because the check reads the top frame. No extra keys are allowed
    // inside a record.
    checkAllUsed({});
    stack_.pop_back();
  }
  bool beginList(const char* name, size_t& count, const FieldFlags& fl) override {
    const json* j = child(name, fl);
    // No frame was pushed, so the caller must not call endList after a false. beginMap follows the
    // same rule.
    if (!j) return false;
    if (!j->is_array()) contentFail(where(name), "expected a list");
    count = j->size();
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void beginItem(size_t index) override {
    const json& list = *stack_.back().node;
    // index must be below the count that beginList gave, as operator[] on a const JSON array does
    // no bounds check.
    stack_.push_back({&list[index], {}});
    stack_.back().isItem = true;
    stack_.back().index = index;
  }
  void endItem() override { stack_.pop_back(); }
  void endList() override { stack_.pop_back(); }
  bool beginMap(const char* name, std::vector<std::string>& keys, const FieldFlags& fl) override {
    const json* j = child(name, fl);
    if (!j) return false;
    if (!j->is_object()) contentFail(where(name), "expected an object of names and values");
    // The caller gets the names and then reads each value by its name through child().
    // nlohmann::json keeps object keys sorted, so they arrive in that order and not as the file
    // has them.
    keys.clear();
    for (auto& [k, v] : j->items())
      if (!isComment(k)) keys.push_back(k);
    stack_.push_back({j, name ? name : ""});
    return true;
  }
  void endMap() override { stack_.pop_back(); }

 private:
  // One level of nesting that is being read. node points into the parsed document, label or index
  // supplies this level's part of the error path, and used collects the keys asked for so far.
  struct Frame {
    const json* node;
    std::string label;
    std::set<std::string> used;
    bool isItem = false;
    size_t index = 0;
  };

  static const json& emptyObject() {
    // Static because a Frame keeps its address after beginRecord has returned; a local object
    // would leave the pointer dangling.
    static const json empty = json::object();
    return empty;
  }

  const json* child(const char* name, const FieldFlags& fl) {
    Frame& f = stack_.back();
    if (!name) return f.node;  // a list item itself
    // Reached when a named field is asked of something that isn't an object, such as a bare number
    // in a list of records. find() could not tell that apart from an absent key.
    if (!f.node->is_object()) contentFail(where(name), "expected an object of fields");
    auto it = f.node->find(name);
    if (it == f.node->end()) {
      if (fl.required()) contentFail(where(name), "a required field is missing");
      return nullptr;
    }
    // Marked as soon as it is found, so a key that was asked for isn't reported later as unknown.
    f.used.insert(name);
    return &*it;
  }

  // Joins the open frames into a path. For the list "calls", item 2, an unnamed record and the
  // name "target", the steps are "calls", "calls[2]", still "calls[2]", then "calls[2].target". No
  // dot goes before an index or an empty label.
  std::string where(const char* name) const {
    std::string field;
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
  static std::string number(double d) {
    char b[32];
    // Whole bounds as written (2147483647, not 2.14748e+09).
    if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(b, sizeof b, "%.0f", d);
    else std::snprintf(b, sizeof b, "%g", d);
    return b;
  }

  // Accepts a list of lo to hi numbers and checks each against the range in fl. Callers index the
  // result up to lo without another test.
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
    // Alpha starts at 1, so [1, 0, 0] is an opaque red and only a fourth number changes it.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) contentFail(w, "expected numbers in the colour");
      c[i] = toFloat(j[i], w);
    }
    return {c[0], c[1], c[2], c[3]};
  }

  static float tangent(const json& v, const std::string& w) {
    if (v.is_string() && (v.get<std::string>() == "Infinity" || v.get<std::string>() == "inf")) return INFINITY;
    if (!v.is_number()) contentFail(w, "expected a number as tangent");
    return toFloat(v, w);
  }

  // [[t, v], [t, v, in, out], {"t":, "v":, "in":, "out":}] or {"keys": [...], "tangents": "smooth"|"linear"}.
  static Curve parseCurve(const json& j, const std::string& w) {
    // Points at the list of keys in either form: the value itself when it is a bare list, or its
    // "keys" member when it is an object. A bare list has no place for a mode and so stays
    // "smooth".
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
    // Runs parallel to out and marks the keys whose tangents came from the file. The fill loop
    // below leaves those alone.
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
        if (k.contains("in") || k.contains("out")) {
          // Giving one side counts as giving both: with "in": 2 alone, the out tangent is 0 and
          // isn't worked out from the neighbours.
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
    // Equal times are allowed. The slopes below divide by at least 1e-6, so such a pair gives a
    // very steep slope and not a division by zero.
    for (size_t i = 1; i < out.size(); ++i)
      if (out[i].time < out[i - 1].time) contentFail(w, "keys must be in time order");
    // Fill the tangents the file left out.
    const size_t n = out.size();
    // For keys (0, 0), (1, 1), (3, 2) the middle one has slope 1 before it and 0.5 after. "linear"
    // keeps these as in and out; "smooth" uses the slope between its neighbours, 2 / 3, for both.
    // The first and last keys take the slope of their one side, and a single key gets 0.
    for (size_t i = 0; i < n; ++i) {
      if (given[i]) continue;
      float in = 0, outT = 0;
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
  // Held by reference because a reader lasts for one component, while the references it queues
  // have to last until the whole file is built.
  BuildContext& ctx_;
  std::string objectPath_;
  std::vector<Frame> stack_;
};

// The counterpart of numbers() for keys outside a component: exactly n numbers and no range check.
// w must already name the field, and what goes into the message.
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
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) contentFail(at("name"), "expected a text");
    g->setName(it->get<std::string>());
  }
  if (auto it = j.find("tag"); it != j.end()) {
    if (!it->is_string()) contentFail(at("tag"), "expected a text");
    g->setTag(it->get<std::string>());
  }
  if (auto it = j.find("layer"); it != j.end()) {
    // Unlike an int field, this wants a JSON integer, so 3.0 is refused. It is compared as long
    // long, so a large number fails the test before it is narrowed to int.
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
      // Any shape other than a list of four comes here, so a wrong count or a non-list is reported
      // as bad Euler angles.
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

// Call it once every top-level object is in ctx.tops. "Bike/Fork/Wheel" splits into "Bike",
// matched against those names, and "Fork/Wheel", searched for below it. A path without a slash
// means the top object itself.
void resolveRefs(BuildContext& ctx) {
  for (auto& r : ctx.refs) {
    std::string_view path = r.path;
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    GameObject* top = nullptr;
    // The first match wins, so of two top-level objects with the same name the earlier one is
    // found.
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
    // The object exists but bind refused it, so the message names the wanted type instead of the
    // path.
    if (!r.bind(target)) contentFail(r.where, "object '" + r.path + "' has no " + readableType(r.wanted.c_str()));
  }
  ctx.refs.clear();
}


// Builds objects recursively. It keeps no state of its own beyond the world and the library; what
// belongs to one file travels in the BuildContext.
class Builder {
 public:
  Builder(World& world, const ContentLibrary& lib) : world_(world), lib_(lib) {}

  GameObject* object(const json& j, GameObject* parent, BuildContext& ctx, const std::string& parentPath, int depth) {
    // Counts child levels and, since instance() hands depth on to the library, template levels as
    // well. Endless nesting thus ends in a content error and not in a stack overflow.
    if (depth > 64) contentFail(ctx.file + ": object '" + parentPath + "'", "objects nest too deeply (a template that contains itself?)");
    if (!j.is_object()) contentFail(ctx.file + ": object under '" + parentPath + "'", "expected an object");
    // Decided before the key check, because an instance allows a different set of keys.
    if (auto t = j.find("template"); t != j.end()) return instance(j, *t, parent, ctx, parentPath, depth);

    std::string name = "GameObject";
    // A name that isn't text keeps the default here, just for building the path; applyObjectKeys
    // then reports it as an error.
    if (auto n = j.find("name"); n != j.end() && n->is_string()) name = n->get<std::string>();
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    std::string where = ctx.file + ": object '" + path + "'";
    static const std::set<std::string> known = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                                "components", "children", "keepAcrossScenes"};
    // Checked before createSilent, so an object with a misspelt key is refused before it is
    // created.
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
        // attach takes over the component, leaving c empty, so the rest works through the pointer
        // it returns.
        Component* raw = g->attach(std::move(c), type);
        // where() puts quotes around this path, so the inner quotes close and reopen them: the
        // message reads "object 'Bike' component 'Engine': field ...".
        JsonFields f(&world_, ctx, path + "' component '" + type, cj);
        raw->reflect(f);
        // "type" and "enabled" were read above, not by reflect, so they have to be excused here.
        f.checkAllUsed({"type", "enabled"});
      }
    }
    if (auto ch = j.find("children"); ch != j.end()) {
      if (!ch->is_array()) contentFail(where + ": field 'children'", "expected a list");
      // Children share ctx, so their references wait in the same queue and may point anywhere in
      // this file's tree.
      for (auto& cj : *ch) object(cj, g, ctx, path, depth + 1);
    }
    return g;
  }

  // A template's tree with its own references resolved, not yet woken, read
  // from its JSON (what a prefab is compiled from).
  GameObject* templateTree(const std::string& name, GameObject* parent, int depth) {
    // Held for the whole method, because parsed below points into it.
    std::shared_ptr<const ParsedContent> file = lib_.parseTemplate(name);
    const json* parsed = &file->document().root;
    BuildContext ctx;
    ctx.file = "templates/" + name + ".json";
    GameObject* root = object(*parsed, parent, ctx, "", depth + 1);
    root->setTemplateName(name);
    // Paths inside a template start with the root's name as its file writes it. The default has to
    // match the one in object(). The root is known to be a JSON object here, as object() has
    // refused anything else.
    std::string fileName = parsed->value("name", std::string("GameObject"));
    ctx.tops.emplace_back(fileName, root);
    // Resolved with the root as the sole top name, before the tree goes to whoever asked for it. A
    // reference therefore can't leave the template.
    resolveRefs(ctx);
    return root;
  }

 private:
  GameObject* instance(const json& j, const json& t, GameObject* parent, BuildContext& ctx, const std::string& parentPath,
                       int depth) {
    // Errors name the parent, since an instance need not carry a name of its own.
    std::string where = ctx.file + ": object under '" + (parentPath.empty() ? "(top)" : parentPath) + "'";
    if (!t.is_string()) contentFail(where + ": field 'template'", "expected a template name");
    std::string name = t.get<std::string>();
    if (!lib_.hasTemplate(name)) contentFail(where + ": field 'template'", "there is no template '" + name + "'");
    // "components" and "children" are missing on purpose: an instance can change the root's own
    // settings but not what is inside the template.
    static const std::set<std::string> known = {"template", "name", "tag", "layer", "active", "position",
                                                "rotation", "scale", "keepAcrossScenes"};
    for (auto& [k, v] : j.items())
      if (!known.count(k) && !isComment(k)) contentFail(where + ": field '" + k + "'", "not allowed on a template instance");
    GameObject* g = lib_.buildTemplate(world_, name, parent, depth);
    // Comes after the build, so that the instance's keys win over the values the template set.
    applyObjectKeys(g, j, where);
    if (auto it = j.find("keepAcrossScenes"); it != j.end() && it->is_boolean() && it->get<bool>()) g->keepAcrossScenes();
    return g;
  }

  World& world_;
  const ContentLibrary& lib_;
};

}  // namespace

ContentReader::ContentReader(World& world, const ContentLibrary& lib) : world_(world), lib_(lib) {}

GameObject* ContentReader::templateTree(const std::string& name, GameObject* parent, int depth) {
  return Builder(world_, lib_).templateTree(name, parent, depth);
}

std::vector<GameObject*> ContentReader::sceneRoots(const std::string& name, const ParsedContent& file) {
  const json* parsed = &file.document().root;
  BuildContext ctx;
  ctx.file = "scenes/" + name + ".json";
  Builder b(world_, lib_);
  std::vector<GameObject*> built;
  // The order matters: contains and operator[] are asked only once the value is known to be an
  // object, and operator[] on a const object requires the key to exist.
  if (!parsed->is_object() || !parsed->contains("objects") || !(*parsed)["objects"].is_array())
    contentFail(ctx.file, "expected {\"objects\": [...]}");
  for (auto& [k, v] : parsed->items())
    if (k != "objects" && !isComment(k)) contentFail(ctx.file + ": field '" + k + "'", "unknown key");
  for (auto& oj : (*parsed)["objects"]) {
    GameObject* g = b.object(oj, nullptr, ctx, "", 0);
    built.push_back(g);
    // Uses the built object's name and not the JSON's, so an instance without a "name" can be
    // referred to by the name its template gave it.
    ctx.tops.emplace_back(g->name(), g);
  }
  // Runs after the last object, so one early in the list can refer to one that comes later.
  resolveRefs(ctx);
  return built;
}

std::shared_ptr<const ParsedContent> parseContent(const std::string& text, const std::string& file) {
  auto doc = std::make_unique<ParsedContent::Document>();
  try {
    doc->root = json::parse(text);
  } catch (const json::exception&) {
    // A syntax error, or a number no type holds (1e400): said where it is.
    JsonProblem p = locateJsonProblem(text);
    // p.ok() means that the locator found no fault of its own, so general words stand in for its
    // description.
    throw ContentError(file + ": invalid JSON: " + p.where + ": " + (p.ok() ? "can't be read" : p.what));
  }
  return std::make_shared<const ParsedContent>(file, std::move(doc));
}

std::vector<std::string> parseNameList(std::istream& in) {
  std::vector<std::string> out;
  // The false turns exceptions off: broken text gives a discarded value, which isn't an array, and
  // the result is an empty list.
  json j = json::parse(in, nullptr, false);
  if (j.is_array())
    for (auto& e : j)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Reads one asset's fields through the given reflect, with the same reader that components use.
// world may be null, and then a field that names a template or an asset is an error. object is the
// name shown in messages.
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
  JsonFields f(world, ctx, object, j);
  reflect(f);
  // Runs after reflect, which marks the known keys; before it, every key but the notes would count
  // as unknown.
  f.checkAllUsed({});
  // An asset is shared by many objects: it can't point into any one of them.
  if (!ctx.refs.empty()) contentFail(ctx.refs.front().where, "an asset file can't refer to objects");
}

}  // namespace moto
