#pragma once
// The fields of a component, an asset or a record, declared once by its
// reflect method; every visitor walks that one declaration: reading content
// (JSON), writing a dump or a save (JSON), the binary codec of saves and of the
// networked layer, and the state hash.
//
//   void reflect(Fields& f) override {
//     f("torque", torque);              // numbers, bools, texts, vectors, colours,
//     f("steerAngle", steerAngle);      // curves, rotations (Euler degrees)
//     f("engineSettings", engineSettings);  // records with their own reflect
//     f("gears", gears);                // lists of any of these
//     f("floats", floats);              // maps of names to any of these
//     f("handles", handles);            // Ref<GameObject>: an object by path
//     f("chat", chat);                  // Ref<SomeComponent>: that component on it
//     f("NamePlatePrefab", namePlate);  // TemplateRef: a template by name
//     f("material", material);          // std::shared_ptr<Asset>: an asset by name
//
//     // Flags, combined with |, as a third argument:
//     f("mass", mass, field::range(0.001, 1e6));        // content outside is refused
//     f("fPhysicsWheel", wheel, field::required);       // must be set (references: to an object)
//     f("speedNV", speedNV, field::networked);          // sent by the networked layer
//     f("cache", cache, field::transient);              // not saved, sent or hashed
//   }
//
// A reflect method declares; it has no side effects (no systems made, no assets
// loaded, no hooks added): the same method runs for every visitor, reading and
// writing. Converting through a local works (`float w = weight(); f("weight", w);
// setWeight(w);`) because a writer leaves the local as it found it, but a
// template replays such a component by decoding it, not by copying its fields
// from the template's first build: declare the members themselves where
// possible (enums are fields as they are).
// Content files fill these; a field missing from the file keeps its default.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace moto {

class GameObject;
class Component;

// A template named in content, instantiated later through the World.
struct TemplateRef {
  std::string name;
  bool empty() const { return name.empty(); }
  bool operator==(const TemplateRef&) const = default;
};

// What a field declares about itself besides its name and value.
struct FieldFlags {
  enum Bits : uint8_t { kRequired = 1, kRange = 2, kTransient = 4, kNetworked = 8 };
  uint8_t bits = 0;
  double min = 0, max = 0;  // with kRange: inclusive bounds of numbers (each component of a vector)

  constexpr bool required() const { return bits & kRequired; }
  constexpr bool hasRange() const { return bits & kRange; }
  constexpr bool transient() const { return bits & kTransient; }
  constexpr bool networked() const { return bits & kNetworked; }
  constexpr bool inRange(double v) const { return !hasRange() || (v >= min && v <= max); }
  constexpr FieldFlags operator|(const FieldFlags& o) const {
    FieldFlags r;
    r.bits = static_cast<uint8_t>(bits | o.bits);
    r.min = o.hasRange() ? o.min : min;
    r.max = o.hasRange() ? o.max : max;
    return r;
  }
};

namespace field {
inline constexpr FieldFlags required{FieldFlags::kRequired};
inline constexpr FieldFlags transient{FieldFlags::kTransient};
inline constexpr FieldFlags networked{FieldFlags::kNetworked};
constexpr FieldFlags range(double lo, double hi) { return FieldFlags{FieldFlags::kRange, lo, hi}; }
}  // namespace field

class Fields {
 public:
  virtual ~Fields() = default;

  // What kind of visitor this is. Readers change the visited object; writers
  // (JSON dump, binary encode, hash) only look at it.
  virtual bool reading() const = 0;
  // JSON visitors see everything a file holds (events' bound calls included);
  // the binary codec and the hash see state only.
  virtual bool textual() const = 0;
  // Whether a field with these flags takes part (the networked codec visits
  // networked fields only; nothing but content sees transient ones).
  virtual bool wants(const FieldFlags& flags) const { return !flags.transient(); }
  // Whether to look inside a record that is not itself wanted: its own fields
  // may be (a networked field inside a plain record).
  virtual bool entersRecord(const FieldFlags& flags) const { return wants(flags); }
  // Whether events' bound calls are visited (JSON, and the prefab codec that
  // replays a template's content).
  virtual bool wantsEvents() const { return textual(); }

  virtual void value(const char* name, bool& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, int& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, float& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, std::string& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, Vector2& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, Vector3& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, Quaternion& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, Color& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, Curve& v, const FieldFlags& fl) = 0;
  virtual void value(const char* name, TemplateRef& v, const FieldFlags& fl) = 0;
  // An object named by path. `current` is what the field holds now (for
  // writers). `bind` runs once every object of the file exists; it returns false
  // when the object lacks what the field needs (`wanted`).
  virtual void reference(const char* name, GameObject* current, std::function<bool(GameObject*)> bind,
                         const char* wanted, const FieldFlags& fl = {}) = 0;
  // An asset named in the file; `bind` gets what the asset store loaded.
  virtual void asset(const char* name, std::type_index type, const std::shared_ptr<void>& current,
                     std::function<void(std::shared_ptr<void>)> bind, const FieldFlags& fl = {}) = 0;

  // Rejects the value of field `name` as bad content (throws with the file,
  // object and field named).
  [[noreturn]] virtual void fail(const char* name, const std::string& problem) = 0;

  virtual bool beginRecord(const char* name, const FieldFlags& fl = {}) = 0;
  virtual void endRecord() = 0;
  // `count` is the list's length for writers; readers set it. Returns false
  // (and leaves the list as it is) when the source does not set it.
  virtual bool beginList(const char* name, size_t& count, const FieldFlags& fl = {}) = 0;
  virtual void beginItem(size_t index) = 0;
  virtual void endItem() = 0;
  virtual void endList() = 0;
  // A map of names to values ({"_Exposure": 1}). `keys` are the map's names for
  // writers; readers set them. Its entries follow as fields of those names.
  // Returns false (and leaves the map as it is) when the source does not set it.
  virtual bool beginMap(const char* name, std::vector<std::string>& keys, const FieldFlags& fl = {}) = 0;
  virtual void endMap() = 0;

  template <class T>
  void operator()(const char* name, T& v, FieldFlags flags = {});

  // Assigns one field's whole value from another object's same field (null
  // for types that can't be assigned).
  using FieldCopy = void (*)(void* to, const void* from);
  // Points a reference field at an object (or, for a Ref to a component type,
  // at that component on it); false when the object has no such component.
  using RefBind = bool (*)(void* field, GameObject* target);

 protected:
  // Visitors that set offersWhole_ are shown each field whole before it is
  // visited: `field` is its address, `copy` assigns it, `bind` is set for a
  // reference and binds it. Returning true skips the usual visit of that
  // field. The prefab replay uses this to copy fields instead of decoding them.
  virtual bool whole(const char* /*name*/, void* /*field*/, FieldCopy /*copy*/, RefBind /*bind*/,
                     const FieldFlags& /*fl*/) {
    return false;
  }
  bool offersWhole_ = false;
  // Flags of the records and lists being visited, which their fields inherit
  // (a networked record sends all its fields).
  uint8_t inherited_ = 0;
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class V, class C, class A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type { using type = T; };
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type { using type = T; };
GameObject* objectOf(Component* c);
template <class T>
void assignField(void* to, const void* from) {
  *static_cast<T*>(to) = *static_cast<const T*>(from);
}
}  // namespace detail

}  // namespace moto

#include "engine/scene/GameObject.h"

namespace moto {

namespace detail {
template <class R>
bool bindRef(void* field, GameObject* o) {
  R& v = *static_cast<R*>(field);
  using Target = typename IsRef<R>::type;
  if constexpr (std::is_same_v<Target, GameObject>) {
    v = o;
    return true;
  } else {
    if (!o) {
      v = nullptr;
      return true;
    }
    Target* c = o->getComponent<Target>();
    v = c;
    return c != nullptr;
  }
}
}  // namespace detail

template <class T>
void Fields::operator()(const char* name, T& v, FieldFlags flags) {
  flags.bits = static_cast<uint8_t>(flags.bits | (inherited_ & (FieldFlags::kNetworked | FieldFlags::kTransient)));
  if (offersWhole_) {
    FieldCopy copy = nullptr;
    RefBind bind = nullptr;
    if constexpr (std::is_copy_assignable_v<T>) copy = &detail::assignField<T>;
    if constexpr (detail::IsRef<T>::value) bind = &detail::bindRef<T>;
    if (whole(name, &v, copy, bind, flags)) return;
  }
  if constexpr (requires(T& t, Fields& f) { t.reflect(f); }) {
    if (!wants(flags) && !entersRecord(flags)) return;
    if (beginRecord(name, flags)) {
      uint8_t saved = inherited_;
      inherited_ = flags.bits;
      v.reflect(*this);
      inherited_ = saved;
      endRecord();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    if (!wants(flags)) return;
    size_t n = v.size();
    if (beginList(name, n, flags)) {
      if (reading()) v.resize(n);
      // Items carry the list's flags: a range bounds each number of the list.
      FieldFlags item = flags;
      item.bits &= static_cast<uint8_t>(~FieldFlags::kRequired);
      for (size_t i = 0; i < n && i < v.size(); ++i) {
        beginItem(i);
        if constexpr (std::is_same_v<typename T::value_type, bool>) {
          bool b = v[i];
          (*this)(nullptr, b, item);
          v[i] = b;
        } else {
          (*this)(nullptr, v[i], item);
        }
        endItem();
      }
      endList();
    }
  } else if constexpr (detail::IsMap<T>::value) {
    if (!wants(flags)) return;
    std::vector<std::string> keys;
    if (!reading())
      for (auto& e : v) keys.push_back(e.first);
    if (beginMap(name, keys, flags)) {
      FieldFlags item = flags;
      item.bits &= static_cast<uint8_t>(~FieldFlags::kRequired);
      if (reading()) {
        // What the source holds replaces the map: decoding gives the state encoded.
        T read;
        for (const std::string& k : keys) {
          typename T::mapped_type x{};
          (*this)(k.c_str(), x, item);
          read[k] = std::move(x);
        }
        v = std::move(read);
      } else {
        for (auto& e : v) (*this)(e.first.c_str(), e.second, item);
      }
      endMap();
    }
  } else if constexpr (detail::IsRef<T>::value) {
    if (!wants(flags)) return;
    using Target = typename detail::IsRef<T>::type;
    auto bind = [&v](GameObject* o) { return detail::bindRef<T>(&v, o); };
    if constexpr (std::is_same_v<Target, GameObject>) {
      reference(name, v.get(), bind, "object", flags);
    } else {
      reference(name, v ? detail::objectOf(v.get()) : nullptr, bind, typeid(Target).name(), flags);
    }
  } else if constexpr (detail::IsShared<T>::value) {
    if (!wants(flags)) return;
    using Target = typename detail::IsShared<T>::type;
    asset(name, std::type_index(typeid(Target)), std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<Target>>(v)),
          [&v](std::shared_ptr<void> p) { v = std::static_pointer_cast<Target>(p); }, flags);
  } else if constexpr (std::is_enum_v<T>) {
    if (!wants(flags)) return;
    int i = static_cast<int>(v);
    value(name, i, flags);
    v = static_cast<T>(i);
  } else {
    if (!wants(flags)) return;
    value(name, v, flags);
  }
}

}  // namespace moto
