#pragma once
// A value every peer reads and only the owner writes. Each change raises
// onValueChanged(previous, new) on the owner at once and on the other peers
// when the value reaches them; writing an equal value raises nothing.
//
//   class Bike : public net::NetworkBehaviour {
//     net::NetworkVariable<float> lean{this, "lean", 0.0f};
//   };
#include <string>

#include "net/NetworkBehaviour.h"
#include "net/NetworkManager.h"

namespace moto::net {

class NetworkVariableBase {
 public:
  NetworkVariableBase(NetworkBehaviour* owner, const char* name) : behaviour_(owner), name_(name) {
    if (owner) owner->variables_.push_back(this);
  }
  virtual ~NetworkVariableBase() = default;
  NetworkVariableBase(const NetworkVariableBase&) = delete;
  NetworkVariableBase& operator=(const NetworkVariableBase&) = delete;

  const char* name() const { return name_; }
  NetworkBehaviour* behaviour() const { return behaviour_; }
  // Set when the owner changed the value since the last send.
  bool dirty() const { return dirty_; }
  void clearDirty() { dirty_ = false; }

 protected:
  bool mayWrite() const;
  void refuseWrite() const;
  NetworkBehaviour* behaviour_;
  const char* name_;
  bool dirty_ = false;
};

template <class T>
class NetworkVariable : public NetworkVariableBase {
 public:
  NetworkVariable(NetworkBehaviour* owner, const char* name, T initial = T{})
      : NetworkVariableBase(owner, name), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  operator const T&() const { return value_; }

  // Owner-only. Returns false (with an error line) when this peer may not write.
  bool setValue(const T& v) {
    if (!mayWrite()) {
      refuseWrite();
      return false;
    }
    change(v);
    dirty_ = true;
    return true;
  }
  NetworkVariable& operator=(const T& v) {
    setValue(v);
    return *this;
  }
  // The owner's value as it arrives on this peer (transports, and tests that
  // play the other peers).
  void applyRemote(const T& v) { change(v); }

  Signal<const T&, const T&> onValueChanged;

 private:
  void change(const T& v) {
    if (v == value_) return;
    T previous = value_;
    value_ = v;
    onValueChanged.raise(previous, value_);
  }
  T value_;
};

}  // namespace moto::net
