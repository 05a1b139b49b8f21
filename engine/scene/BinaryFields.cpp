/*
 * Turns the fields a reflect method lists into bytes and back. encodeFields and decodeFields each
 * build one visitor, a writer or a reader, and run the caller's reflect over it, so the order of
 * calls inside reflect is the only layout the stream has. Both sides therefore need the same
 * reflect, the same field selection and matching reference and asset codecs, or every later value
 * is read from the wrong place. The reader keeps its error state in the ByteReader, and its
 * setters test that before they touch the target.
 */
#include "engine/scene/BinaryFields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scene/World.h"

namespace moto {

namespace {

// The order of the tests matters: Content takes transient fields too, and after that a transient
// field is dropped even if it is also networked. The writer and the reader share this function so
// that they skip the same fields.
bool selected(const BinaryOptions& o, const FieldFlags& fl) {
  if (o.select == FieldSelect::Content) return true;
  if (fl.transient()) return false;
  return o.select == FieldSelect::State || fl.networked();
}

// For "Bike/Wheel/Hub" this looks for a root named "Bike" and hands "Wheel/Hub" to
// Transform::find. Roots may share a name: one without the wanted child doesn't end the search,
// the next is tried. Without a slash, substr(0, npos) takes the whole path and the root itself is
// the answer.
GameObject* findByPath(World& world, const std::string& path) {
  if (path.empty()) return nullptr;
  size_t slash = path.find('/');
  std::string_view first = std::string_view(path).substr(0, slash);
  for (GameObject* r : world.roots()) {
    if (r->name() != first || r->destroyPending()) continue;
    if (slash == std::string::npos) return r;
    if (Transform* t = r->transform().find(std::string_view(path).substr(slash + 1))) return &t->gameObject();
  }
  return nullptr;
}

// Values arrive by non-const reference because Fields serves both directions, but this class only
// reads them. encodeValue relies on that when it casts away const.
class BinaryWriteFields final : public Fields {
 public:
  BinaryWriteFields(ByteWriter& out, const BinaryOptions& o) : out_(out), o_(o) {}

  bool reading() const override { return false; }
  bool textual() const override { return false; }
  bool wants(const FieldFlags& fl) const override { return selected(o_, fl); }
  // Looser than wants(): with Networked, a record that isn't flagged itself is still entered, so
  // that flagged fields inside it can be reached. The reader has to give the same answer.
  bool entersRecord(const FieldFlags& fl) const override { return !fl.transient() || o_.select == FieldSelect::Content; }
  bool wantsEvents() const override { return o_.events; }

  void value(const char*, bool& v, const FieldFlags&) override { out_.boolean(v); }
  void value(const char*, int& v, const FieldFlags&) override { out_.varI(v); }
  void value(const char*, float& v, const FieldFlags&) override { out_.f32(v); }
  void value(const char*, std::string& v, const FieldFlags&) override { out_.text(v); }
  void value(const char*, Vector2& v, const FieldFlags&) override {
    out_.f32(v.x);
    out_.f32(v.y);
  }
  void value(const char*, Vector3& v, const FieldFlags&) override {
    out_.f32(v.x);
    out_.f32(v.y);
    out_.f32(v.z);
  }
  void value(const char*, Quaternion& v, const FieldFlags&) override {
    for (float c : {v.x, v.y, v.z, v.w}) out_.f32(c);
  }
  void value(const char*, Color& v, const FieldFlags&) override {
    for (float c : {v.r, v.g, v.b, v.a}) out_.f32(c);
  }
  void value(const char*, Curve& v, const FieldFlags&) override {
    out_.varU(v.keys().size());
    for (auto& k : v.keys())
      for (float c : {k.time, k.value, k.inTangent, k.outTangent}) out_.f32(c);
  }
  void value(const char*, TemplateRef& v, const FieldFlags&) override { out_.text(v.name); }
  // A null reference goes out as an empty text, which the reader's default path turns back into
  // null. An encoder that sets writeReference needs a decoder with the matching readReference.
  void reference(const char*, GameObject* current, std::function<bool(GameObject*)>, const char*,
                 const FieldFlags&) override {
    if (o_.writeReference) o_.writeReference(out_, current);
    else out_.text(current ? current->path() : std::string());
  }
  void asset(const char*, std::type_index type, const std::shared_ptr<void>& current,
             std::function<void(std::shared_ptr<void>)>, const FieldFlags&) override {
    // Null, an asset the store has no name for and a missing World all give an empty text here,
    // and the reader binds null for it.
    if (o_.writeAsset) o_.writeAsset(out_, type, current);
    else out_.text(current && o_.world ? o_.world->assets().nameOf(type, current.get()) : std::string());
  }
  // encodeFields doesn't catch this, so it reaches the encoder's caller; decodeFields turns the
  // reader's version into an error in the ByteReader.
  [[noreturn]] void fail(const char* name, const std::string& problem) override {
    throw std::runtime_error(std::string("field '") + (name ? name : "") + "': " + problem);
  }
  bool beginRecord(const char*, const FieldFlags&) override { return true; }
  void endRecord() override {}
  bool beginList(const char*, size_t& count, const FieldFlags&) override {
    out_.varU(count);
    return true;
  }
  void beginItem(size_t) override {}
  void endItem() override {}
  void endList() override {}
  // The names first, then the values in the same order.
  bool beginMap(const char*, std::vector<std::string>& keys, const FieldFlags&) override {
    out_.varU(keys.size());
    for (const std::string& k : keys) out_.text(k);
    return true;
  }
  void endMap() override {}

 private:
  ByteWriter& out_;
  const BinaryOptions& o_;
};

class BinaryReadFields final : public Fields {
 public:
  BinaryReadFields(ByteReader& in, const BinaryOptions& o) : in_(in), o_(o) {}

  bool reading() const override { return true; }
  bool textual() const override { return false; }
  bool wants(const FieldFlags& fl) const override { return selected(o_, fl); }
  bool entersRecord(const FieldFlags& fl) const override { return !fl.transient() || o_.select == FieldSelect::Content; }
  bool wantsEvents() const override { return o_.events; }

  void value(const char* name, bool& v, const FieldFlags&) override {
    // Read into a local first, so a failed read leaves the target with its old value. The other
    // setters follow the same pattern.
    bool b = in_.boolean();
    if (in_.ok()) v = b;
    (void)name;
  }
  void value(const char* name, int& v, const FieldFlags& fl) override {
    int64_t i = in_.varI();
    // The varint is read as 64 bits. For 2147483648, one above INT32_MAX, this sets the error,
    // check() then returns false, and the narrowing cast below is never reached.
    if (in_.ok() && (i < INT32_MIN || i > INT32_MAX)) in_.fail(where(name) + "a whole number outside 32 bits");
    if (check(name, fl, static_cast<double>(i))) v = static_cast<int>(i);
  }
  void value(const char* name, float& v, const FieldFlags& fl) override {
    float f = in_.f32();
    if (check(name, fl, f)) v = f;
  }
  void value(const char* name, std::string& v, const FieldFlags&) override {
    std::string s = in_.text(o_.maxText);
    if (in_.ok()) v = std::move(s);
    (void)name;
  }
  void value(const char* name, Vector2& v, const FieldFlags& fl) override {
    float a[2];
    // All components or none: the vector is assigned only once every float has been read and has
    // passed its range.
    if (floats(name, fl, a, 2)) v = {a[0], a[1]};
  }
  void value(const char* name, Vector3& v, const FieldFlags& fl) override {
    float a[3];
    if (floats(name, fl, a, 3)) v = {a[0], a[1], a[2]};
  }
  void value(const char* name, Quaternion& v, const FieldFlags&) override {
    float a[4];
    // Empty flags are passed on purpose of the call's shape: a range declared on the field isn't
    // applied to x, y, z and w.
    if (floats(name, {}, a, 4)) v = {a[0], a[1], a[2], a[3]};
  }
  void value(const char* name, Color& v, const FieldFlags& fl) override {
    float a[4];
    if (floats(name, fl, a, 4)) v = {a[0], a[1], a[2], a[3]};
  }
  void value(const char* name, Curve& v, const FieldFlags&) override {
    // Each key takes 16 bytes: a count beyond what is left is a lie.
    size_t n = static_cast<size_t>(in_.varU(in_.remaining() / 16, "a curve's key count"));
    // Sized only after the count was read against its limit: with 40 bytes left, the limit given
    // to varU is 40 / 16 = 2 keys.
    std::vector<Keyframe> keys(n);
    for (auto& k : keys) {
      k.time = in_.f32();
      k.value = in_.f32();
      k.inTangent = in_.f32();
      k.outTangent = in_.f32();
    }
    // Equal times pass, so 0, 1, 1 is accepted, while 0, 2, 1 fails at i = 2. The negated >= also
    // rejects a pair containing NaN, which a plain < would let through.
    for (size_t i = 1; in_.ok() && i < n; ++i)
      if (!(keys[i].time >= keys[i - 1].time)) in_.fail(where(name) + "curve keys out of time order");
    if (in_.ok()) v = Curve(std::move(keys));
  }
  void value(const char*, TemplateRef& v, const FieldFlags&) override {
    std::string s = in_.text(o_.maxText);
    if (in_.ok()) v.name = std::move(s);
  }
  void reference(const char* name, GameObject*, std::function<bool(GameObject*)> bind, const char* wanted,
                 const FieldFlags&) override {
    GameObject* target = nullptr;
    if (o_.readReference) {
      target = o_.readReference(in_);
    } else {
      std::string path = in_.text(o_.maxText);
      if (!in_.ok()) return;
      if (!path.empty()) {
        if (!o_.world) {
          in_.fail(where(name) + "references can't be decoded without a World");
          return;
        }
        target = findByPath(*o_.world, path);
        if (!target) {
          in_.fail(where(name) + "there is no object at '" + path + "'");
          return;
        }
      }
    }
    // A custom readReference may have failed the reader; without this test, bind would still get
    // whatever it returned.
    if (!in_.ok()) return;
    if (!bind(target)) in_.fail(where(name) + "object '" + target->path() + "' has no " + wanted);
  }
  void asset(const char* name, std::type_index type, const std::shared_ptr<void>&,
             std::function<void(std::shared_ptr<void>)> bind, const FieldFlags&) override {
    if (o_.readAsset) {
      std::shared_ptr<void> a = o_.readAsset(in_, type);
      if (in_.ok()) bind(a);
      return;
    }
    std::string n = in_.text(o_.maxText);
    if (!in_.ok()) return;
    // An empty name is a valid value that clears the field, unlike the errors below, which leave
    // it alone.
    if (n.empty()) {
      bind(nullptr);
      return;
    }
    if (!o_.world) {
      in_.fail(where(name) + "assets can't be decoded without a World");
      return;
    }
    std::shared_ptr<void> a;
    // Loaders may throw. Catching here, rather than leaving it to decodeFields, lets the message
    // carry the field's path and the asset's name.
    try {
      a = o_.world->assets().get(type, n);
    } catch (const std::exception& e) {
      in_.fail(where(name) + "asset '" + n + "': " + e.what());
      return;
    }
    if (!a) {
      in_.fail(where(name) + "there is no asset '" + n + "'");
      return;
    }
    bind(a);
  }
  [[noreturn]] void fail(const char* name, const std::string& problem) override {
    throw std::runtime_error(where(name) + problem);
  }
  bool beginRecord(const char* name, const FieldFlags&) override {
    names_.push_back(name);
    return true;
  }
  void endRecord() override { names_.pop_back(); }
  bool beginList(const char* name, size_t& count, const FieldFlags&) override {
    // Every item takes a byte at least: a length beyond what is left is a lie.
    count = static_cast<size_t>(in_.varU(std::min(o_.maxList, in_.remaining()), "a list's length"));
    // Nothing to read after an error: leave the list as it was.
    if (!in_.ok()) return false;
    // Pushed only when returning true, so endList must be called only after a beginList that
    // succeeded; otherwise names_ loses an entry that belongs to an outer record. Maps work the
    // same way.
    names_.push_back(name);
    return true;
  }
  void beginItem(size_t) override {}
  void endItem() override {}
  void endList() override { names_.pop_back(); }
  bool beginMap(const char* name, std::vector<std::string>& keys, const FieldFlags&) override {
    // Every name takes its length byte at least.
    size_t n = static_cast<size_t>(in_.varU(std::min(o_.maxList, in_.remaining()), "a map's size"));
    // The caller's keys are replaced even when a later name fails to read, so they mean something
    // only if this returns true.
    keys.clear();
    for (size_t i = 0; i < n && in_.ok(); ++i) keys.push_back(in_.text(o_.maxText));
    if (!in_.ok()) return false;
    names_.push_back(name);
    return true;
  }
  void endMap() override { names_.pop_back(); }

 private:
  // Inside a record "wheel", the field "radius" gives "field 'wheel.radius': ". Null and empty
  // names are skipped, so decodeValue's unnamed top value adds no prefix, and list items add no
  // index.
  std::string where(const char* name) const {
    std::string p;
    for (const char* n : names_)
      if (n && *n) p += (p.empty() ? "" : ".") + std::string(n);
    if (name && *name) p += (p.empty() ? "" : ".") + std::string(name);
    return p.empty() ? std::string() : "field '" + p + "': ";
  }
  // Tests the reader first: after a failed read, v isn't data and must not be judged by its range.
  // Callers assign only on true.
  bool check(const char* name, const FieldFlags& fl, double v) {
    if (!in_.ok()) return false;
    if (!fl.inRange(v)) {
      in_.fail(where(name) + "value " + std::to_string(v) + " out of range");
      return false;
    }
    return true;
  }
  bool floats(const char* name, const FieldFlags& fl, float* a, int n) {
    for (int i = 0; i < n; ++i) a[i] = in_.f32();
    for (int i = 0; i < n; ++i)
      if (!check(name, fl, a[i])) return false;
    return in_.ok();
  }

  ByteReader& in_;
  const BinaryOptions& o_;
  // Holds the pointers, not copies, so a name must stay alive until its record, list or map ends.
  std::vector<const char*> names_;  // the records and lists being read, for messages
};

}  // namespace

void encodeFields(ByteWriter& out, const std::function<void(Fields&)>& reflect, const BinaryOptions& options) {
  BinaryWriteFields f(out, options);
  reflect(f);
}

bool decodeFields(ByteReader& in, const std::function<void(Fields&)>& reflect, const BinaryOptions& options) {
  // A reader that has already failed skips reflect altogether, so several decodes can run in a row
  // with one check at the end.
  if (!in.ok()) return false;
  BinaryReadFields f(in, options);
  try {
    reflect(f);
  } catch (const std::exception& e) {
    // Exceptions thrown inside reflect, fail() among them, end up as the reader's error. Fields
    // decoded before the problem keep their new values, so a target is partly updated after a
    // false result.
    in.fail(e.what());
  }
  return in.ok();
}

}  // namespace moto
