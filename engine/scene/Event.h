#pragma once
// An event of a widget or component that content binds to screen actions: the
// public operations of components that no code calls, listed per type in the
// ComponentRegistry (`registry.addAction<T>("Method", &T::Method)`).
//
// In a content file an event is a list of calls:
//   "onValueChanged": [{"target": "Bike", "component": "giradirecao",
//                       "method": "ChangeControllerMode", "arg": true}]
// "arg" is optional: true/false, a number, a text, a colour [r, g, b(, a)] or
// {"object": "Path/To/Object"}. Without it the call passes the event's own
// value (a slider's float, a toggle's bool, a dropdown's int) to an action
// that takes one, and nothing to an action that takes nothing. A target, type
// or method that does not exist, or an argument the action cannot take, is a
// content error when the file loads.
//
// Code can also subscribe listeners:
//   slider.onValueChanged.addListener([](const EventValue& v) { ... });
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Signal.h"
#include "engine/scene/Fields.h"
#include "engine/scene/Object.h"

namespace moto {

class World;
class GameObject;
class Component;

// What an event carries or a call passes.
using EventValue = std::variant<std::monostate, bool, int, float, std::string, Color, Ref<GameObject>>;

enum class EventValueKind { None, Bool, Int, Float, Text, Color, Object };

EventValueKind kindOf(const EventValue& v);
const char* kindName(EventValueKind k);  // "nothing", "a bool", "a whole number"...
// `v` as `to`, where that makes sense: numbers and bools convert among each
// other (a float to a whole number rounds), a "#rrggbb" text to a colour; a
// value given to an action that takes nothing is dropped. Empty otherwise.
std::optional<EventValue> convertEventValue(const EventValue& v, EventValueKind to);

float eventFloat(const EventValue& v);      // 0 when it is not a number
int eventInt(const EventValue& v);          // 0 when it is not a number
bool eventBool(const EventValue& v);        // false when it is not a bool or number
std::string eventText(const EventValue& v); // empty when it is not a text

// One registered action: its parameter and how to call it on a component.
struct ComponentAction {
  std::string name;
  EventValueKind parameter = EventValueKind::None;
  // The value has already been converted to `parameter`.
  std::function<void(Component&, const EventValue&)> call;
};

// One bound call of an event.
struct EventCall {
  std::string target;     // object path, as written in content
  std::string component;  // registered type name
  std::string method;
  EventValue arg;         // empty: pass the event's own value

  // Set when bound.
  Ref<Component> receiver;
  ComponentAction action;

  void reflect(Fields& f);
  // "giradirecao.ChangeControllerMode on 'Bike'"
  std::string describe() const;

 private:
  friend class Event;
  friend class Fields;
  bool bindTo(GameObject* object);
  EventValueKind carried_ = EventValueKind::None;  // what the owning event carries
  std::string wanted_;                             // for the load error
};

class Event {
 public:
  Event() = default;
  // `carries`: the kind of value this event passes when it is raised.
  explicit Event(EventValueKind carries) : carries_(carries) {}

  EventValueKind carries() const { return carries_; }

  // Calls every bound action, then every listener. Failures are error lines
  // in `world`'s log; the remaining calls still run.
  void invoke(World& world, const EventValue& value = {});

  // Binds a call from code, checked as content is; returns the problem, or
  // empty on success.
  std::string addCall(GameObject& target, const std::string& component, const std::string& method,
                      EventValue arg = {});
  const std::vector<EventCall>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

  // Listener taking the event's value, or nothing. Returns an id for removeListener.
  template <class F>
  int addListener(F f) {
    if constexpr (std::is_invocable_v<F&, const EventValue&>) {
      return addValueListener(std::function<void(const EventValue&)>(std::move(f)));
    } else {
      static_assert(std::is_invocable_v<F&>, "a listener takes const EventValue& or nothing");
      return addValueListener([g = std::move(f)](const EventValue&) mutable { g(); });
    }
  }
  void removeListener(int id) { listeners_.unsubscribe(id); }
  void removeAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

 private:
  friend class Fields;
  int addValueListener(std::function<void(const EventValue&)> fn);

  EventValueKind carries_ = EventValueKind::None;
  std::vector<EventCall> calls_;
  // Each listener catches its own failure, so the rest still run.
  Signal<World&, const EventValue&> listeners_;
};

// Events read from content as their list of calls.
template <>
void Fields::operator()<Event>(const char* name, Event& v, FieldFlags flags);

}  // namespace moto
