#pragma once
// The editor values of a component, listed by its reflect method:
//
//   void reflect(Fields& f) override {
//     f("torque", torque);              // numbers, bools, texts, vectors, colours,
//     f("steerAngle", steerAngle);      // curves, rotations (Euler degrees)
//     f("engineSettings", engineSettings);  // records with their own reflect
//     f("gears", gears);                // lists of any of these
//     f("handles", handles);            // Ref<GameObject>: an object by path
//     f("chat", chat);                  // Ref<SomeComponent>: that component on it
//     f("NamePlatePrefab", namePlate);  // TemplateRef: a template by name
//     f("material", material);          // std::shared_ptr<Asset>: an asset by name
//   }
//
// Content files fill these; a field missing from the file keeps its default.
#include <functional>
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
};

class Fields {
 public:
  virtual ~Fields() = default;

  virtual void value(const char* name, bool& v) = 0;
  virtual void value(const char* name, int& v) = 0;
  virtual void value(const char* name, float& v) = 0;
  virtual void value(const char* name, std::string& v) = 0;
  virtual void value(const char* name, Vector2& v) = 0;
  virtual void value(const char* name, Vector3& v) = 0;
  virtual void value(const char* name, Quaternion& v) = 0;
  virtual void value(const char* name, Color& v) = 0;
  virtual void value(const char* name, Curve& v) = 0;
  virtual void value(const char* name, TemplateRef& v) = 0;
  // An object named by path. `bind` runs once every object of the file exists;
  // it returns false when the object lacks what the field needs (`wanted`).
  virtual void reference(const char* name, std::function<bool(GameObject*)> bind, const char* wanted) = 0;
  // An asset named in the file; `bind` gets what the asset store loaded.
  virtual void asset(const char* name, std::type_index type, std::function<void(std::shared_ptr<void>)> bind) = 0;

  // Rejects the value of field `name` as bad content (throws with the file,
  // object and field named).
  [[noreturn]] virtual void fail(const char* name, const std::string& problem) = 0;

  virtual bool beginRecord(const char* name) = 0;
  virtual void endRecord() = 0;
  // Returns false (and leaves the list as it is) when the file does not set it.
  virtual bool beginList(const char* name, size_t& count) = 0;
  virtual void beginItem(size_t index) = 0;
  virtual void endItem() = 0;
  virtual void endList() = 0;

  template <class T>
  void operator()(const char* name, T& v);
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type { using type = T; };
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type { using type = T; };
}  // namespace detail

}  // namespace moto

#include "engine/scene/GameObject.h"

namespace moto {

template <class T>
void Fields::operator()(const char* name, T& v) {
  if constexpr (requires(T& t, Fields& f) { t.reflect(f); }) {
    if (beginRecord(name)) {
      v.reflect(*this);
      endRecord();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    size_t n = 0;
    if (beginList(name, n)) {
      v.resize(n);
      for (size_t i = 0; i < n; ++i) {
        beginItem(i);
        (*this)(nullptr, v[i]);
        endItem();
      }
      endList();
    }
  } else if constexpr (detail::IsRef<T>::value) {
    using Target = typename detail::IsRef<T>::type;
    if constexpr (std::is_same_v<Target, GameObject>) {
      reference(name, [&v](GameObject* o) { v = o; return true; }, "object");
    } else {
      reference(
          name,
          [&v](GameObject* o) {
            if (!o) { v = nullptr; return true; }
            Target* c = o->getComponent<Target>();
            v = c;
            return c != nullptr;
          },
          typeid(Target).name());
    }
  } else if constexpr (detail::IsShared<T>::value) {
    using Target = typename detail::IsShared<T>::type;
    asset(name, std::type_index(typeid(Target)),
          [&v](std::shared_ptr<void> p) { v = std::static_pointer_cast<Target>(p); });
  } else if constexpr (std::is_enum_v<T>) {
    int i = static_cast<int>(v);
    value(name, i);
    v = static_cast<T>(i);
  } else {
    value(name, v);
  }
}

}  // namespace moto
