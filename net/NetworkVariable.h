#pragma once
// A value every peer reads and only the owner writes. Each change raises
// onValueChanged(previous, new) on the owner at once and on the other peers
// when the value reaches them; writing an equal value raises nothing. Changes
// go out at the network tick in which they were made, only the changed ones.
//
//   class Bike : public net::NetworkBehaviour {
//     net::NetworkVariable<float> lean{this, "lean", 0.0f};
//   };
#include <functional>
#include <optional>
#include <string>

#include "net/NetValue.h"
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

  // The wire form of the current value.
  virtual void write(ByteWriter& w) const = 0;
  // Reads a value into a holding slot; false (nothing held) when it is malformed.
  virtual bool read(ByteReader& r) = 0;
  // Makes the held value current, with its notification.
  virtual void commit() = 0;
  virtual void discard() = 0;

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
    if (change(v)) dirty_ = true;
    return true;
  }
  NetworkVariable& operator=(const T& v) {
    setValue(v);
    return *this;
  }
  // The owner's value as it arrives on this peer (transports, and tests that
  // play the other peers).
  void applyRemote(const T& v) { change(v); }

  void write(ByteWriter& w) const override { netWrite(w, value_); }
  bool read(ByteReader& r) override {
    held_.emplace();
    netRead(r, *held_);
    // A value the game cannot show (a colour outside 0..1, an index past its
    // list) makes the whole message malformed, on every peer that receives it.
    if (r.ok() && accept && !accept(*held_)) r.fail("a value this variable does not accept");
    if (!r.ok()) held_.reset();
    return r.ok();
  }
  void commit() override {
    if (!held_) return;
    change(*held_);
    held_.reset();
  }

  void discard() override { held_.reset(); }

  Signal<const T&, const T&> onValueChanged;
  // Optional check of values arriving from other peers (the owner's own writes
  // are the game's to get right).
  std::function<bool(const T&)> accept;

 private:
  bool change(const T& v) {
    if (v == value_) return false;
    T previous = value_;
    value_ = v;
    onValueChanged.raise(previous, value_);
    return true;
  }
  T value_;
  std::optional<T> held_;
};

}  // namespace moto::net
