#pragma once
// Base of everything that lives in a World's scene (game objects and components)
// and the weak reference that sees through destruction: a Ref to a destroyed
// object reads as empty, so holders treat it as absent instead of dangling.
#include <memory>

namespace moto {

class Object;

struct LifeToken {
  Object* object;
};

class Object {
 public:
  Object() = default;
  virtual ~Object() {
    if (token_) token_->object = nullptr;
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Made when the first Ref is: most objects (a rider's bones) never get one,
  // and a spawn makes hundreds of objects. Main thread only, like the objects.
  const std::shared_ptr<LifeToken>& lifeToken() const {
    if (!token_) token_ = std::make_shared<LifeToken>(LifeToken{const_cast<Object*>(this)});
    return token_;
  }

 private:
  mutable std::shared_ptr<LifeToken> token_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : token_(p ? static_cast<const Object*>(p)->lifeToken() : nullptr), ptr_(p) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : Ref(o.get()) {}

  T* get() const { return token_ && token_->object ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // True when this once pointed at an object that has been destroyed since.
  bool destroyed() const { return token_ && !token_->object; }
  void reset() { token_.reset(); ptr_ = nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

 private:
  std::shared_ptr<LifeToken> token_;
  T* ptr_ = nullptr;
};

}  // namespace moto
