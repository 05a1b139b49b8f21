#pragma once
// A value every peer reads and only the owner writes. Each change raises
// onValueChanged(previous, new) on the owner at once and on the other peers
// when the value reaches them; writing an equal value raises nothing. Changes
// go out at the network tick in which they were made, only those whose wire
// form changed.
//
// A float may declare its precision where it is declared: it then travels in
// whole steps (the owner keeps what it wrote; every other peer sees it within
// half a step), and a change smaller than a step sends nothing. A value that
// changes all the time and only moves something on screen may also ride with
// its object's pose (Delivery::WithPose): unreliable, in the same message as
// the transform, the newest winning; every such value is sent again at least
// once a second, so one that a lost datagram kept back is made good.
//
//   class Bike : public net::NetworkBehaviour {
//     net::NetworkVariable<bool> crashed{this, "crashed", false};
//     // Degrees; a quarter of one is finer than a rider's lean shows.
//     net::NetworkVariable<float> lean{this, "lean", 0.0f, {.step = 0.25f, .range = 90, .delivery = net::Delivery::WithPose}};
//   };
#include <cassert>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "net/NetValue.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkManager.h"

namespace moto::net {

enum class Delivery : uint8_t {
  Reliable,  // reliable and ordered: every change arrives, in order
  WithPose,  // with the object's transform, unreliable; falls back to Reliable without one
};

// How a value travels. `step` 0 sends it exactly as written; otherwise (floats
// only) as a whole number of steps within +-range.
struct WireForm {
  float step = 0;
  float range = 1.0e6f;
  Delivery delivery = Delivery::Reliable;
};

class NetworkVariableBase {
 public:
  NetworkVariableBase(NetworkBehaviour* owner, const char* name, WireForm form = {})
      : behaviour_(owner), name_(name), form_(form) {
    assert(form.step >= 0 && form.range > 0);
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
  const WireForm& wireForm() const { return form_; }
  bool withPose() const { return form_.delivery == Delivery::WithPose; }

  // Owner side of sending: true when the wire form of the value differs from
  // the one last sent (which it then becomes). `scratch` is reused.
  bool takeWireChange(ByteWriter& scratch) {
    scratch.clear();
    write(scratch);
    if (sentOnce_ && scratch.data() == lastSent_) return false;
    lastSent_ = scratch.data();
    sentOnce_ = true;
    return true;
  }
  // What the spawn carries counts as sent.
  void markSent() {
    ByteWriter w;
    write(w);
    lastSent_ = w.take();
    sentOnce_ = true;
    dirty_ = false;
  }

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
  WireForm form_;
  bool dirty_ = false;
  bool sentOnce_ = false;
  std::vector<uint8_t> lastSent_;
};

template <class T>
class NetworkVariable : public NetworkVariableBase {
 public:
  NetworkVariable(NetworkBehaviour* owner, const char* name, T initial = T{}, WireForm form = {})
      : NetworkVariableBase(owner, name, form), value_(std::move(initial)) {
    assert((form.step == 0 || std::is_same_v<T, float>) && "only a float travels in steps");
  }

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

  void write(ByteWriter& w) const override {
    if constexpr (std::is_same_v<T, float>)
      if (form_.step > 0) return netWriteQuantised(w, value_, form_.step, form_.range);
    netWrite(w, value_);
  }
  bool read(ByteReader& r) override {
    held_.emplace();
    if constexpr (std::is_same_v<T, float>) {
      if (form_.step > 0) netReadQuantised(r, *held_, form_.step, form_.range);
      else netRead(r, *held_);
    } else {
      netRead(r, *held_);
    }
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
