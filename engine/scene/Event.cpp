/*
 * Lets an event call component actions that are named by text, and listeners that code adds.
 * Reading a call stores its names and argument, then registers a reference whose callback looks up
 * the component and action on the target object and keeps both for later. Adding a call from code
 * goes through the same check, at once. Invoking an event runs those bound calls first, converting
 * the value to what each action takes, then raises the listeners. Calls are serialized in three
 * ways, as a whole-field copy, as binary or as JSON, and the read paths size the list before
 * binding because the callbacks hold pointers into it.
 */
#include "engine/scene/Event.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "engine/core/ColorText.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/World.h"

namespace moto {

// The kind is the variant's index, so the enumerators must stay in the same order as the variant's
// alternatives.
EventValueKind kindOf(const EventValue& v) { return static_cast<EventValueKind>(v.index()); }

// The names carry their article so that they fit into messages such as "takes a number, not a
// text".
const char* kindName(EventValueKind k) {
  switch (k) {
    case EventValueKind::None: return "nothing";
    case EventValueKind::Bool: return "a bool";
    case EventValueKind::Int: return "a whole number";
    case EventValueKind::Float: return "a number";
    case EventValueKind::Text: return "a text";
    case EventValueKind::Color: return "a colour";
    case EventValueKind::Object: return "an object";
  }
  return "?";
}

namespace {

// A bool counts as a number, so true can reach an action that takes a whole number, as 1.
bool isNumber(const EventValue& v) {
  return std::holds_alternative<bool>(v) || std::holds_alternative<int>(v) || std::holds_alternative<float>(v);
}

// Anything that is not a number gives 0, so a caller that must tell a real 0 from a text has to
// ask isNumber first.
double numberOf(const EventValue& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  if (auto* i = std::get_if<int>(&v)) return *i;
  if (auto* f = std::get_if<float>(&v)) return *f;
  return 0.0;
}

// A value of kind `k`, to check at load time whether an event's own value
// could reach an action.
EventValue sampleOf(EventValueKind k) {
  // The binary reader also uses this, to put the right alternative into an argument before its
  // value is read.
  switch (k) {
    case EventValueKind::None: return {};
    case EventValueKind::Bool: return false;
    case EventValueKind::Int: return 0;
    case EventValueKind::Float: return 0.0f;
    case EventValueKind::Text: return std::string();
    case EventValueKind::Color: return Color();
    case EventValueKind::Object: return Ref<GameObject>();
  }
  return {};
}

}  // namespace

// An empty result means that the value cannot become that kind. None accepts every value and drops
// it, while Text and Object accept only their own kind.
std::optional<EventValue> convertEventValue(const EventValue& v, EventValueKind to) {
  if (kindOf(v) == to) return v;
  switch (to) {
    case EventValueKind::None: return EventValue{};
    case EventValueKind::Bool:
      if (isNumber(v)) return EventValue{numberOf(v) != 0.0};
      return std::nullopt;
    case EventValueKind::Int:
      if (isNumber(v)) {
        // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The range test has to
        // come before the cast, because casting an out-of-range double to int is undefined:
        // 3000000000.0 gives no value instead.
        double d = std::round(numberOf(v));
        if (d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
        return EventValue{static_cast<int>(d)};
      }
      return std::nullopt;
    case EventValueKind::Float:
      if (isNumber(v)) return EventValue{static_cast<float>(numberOf(v))};
      return std::nullopt;
    case EventValueKind::Text: return std::nullopt;
    case EventValueKind::Color:
      if (auto* s = std::get_if<std::string>(&v))
        if (auto c = parseHexColor(*s)) return EventValue{*c};
      return std::nullopt;
    case EventValueKind::Object: return std::nullopt;
  }
  return std::nullopt;
}

float eventFloat(const EventValue& v) { return static_cast<float>(numberOf(v)); }
// Rounds as the conversion does, so 0.6 gives 1 and 0.4 gives 0, although eventBool is true for
// both. Values that are not numbers or do not fit give 0.
int eventInt(const EventValue& v) {
  auto c = convertEventValue(v, EventValueKind::Int);
  return c ? std::get<int>(*c) : 0;
}
bool eventBool(const EventValue& v) { return numberOf(v) != 0.0; }
std::string eventText(const EventValue& v) {
  auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

// --- EventCall ---

namespace {
// Stands for "no argument was read". An empty text could not do this, since content may pass one
// as a real argument.
constexpr const char* kUnset = "\x01unset";
}

void EventCall::reflect(Fields& f) {
  if (!f.reading()) {
    // Written back as content reads it.
    f("target", target);
    f("component", component);
    f("method", method);
    std::visit(
        [&](auto& a) {
          using A = std::decay_t<decltype(a)>;
          // Nothing is written for a call without an argument, so reading it back finds no "arg"
          // and the call again passes on the event's own value.
          if constexpr (std::is_same_v<A, std::monostate>) {
          } else if constexpr (std::is_same_v<A, Ref<GameObject>>) {
            if (f.beginRecord("arg")) {
              f.reference("object", a.get(), [](GameObject*) { return true; }, "object");
              f.endRecord();
            }
          } else {
            A copy = a;
            f("arg", copy);
          }
        },
        arg);
    return;
  }
  f("target", target);
  f("component", component);
  f("method", method);
  if (target.empty()) f.fail("target", "each call needs a \"target\" object path");
  if (component.empty()) f.fail("component", "each call needs a \"component\" type name");
  if (method.empty()) f.fail("method", "each call needs a \"method\" name");

  // The argument's JSON type decides its kind: try each in turn.
  std::string text = kUnset;
  // Stays true unless the text read leaves the marker untouched, which means that the key is
  // absent. A read that throws means that "arg" is there but is not a text.
  bool given = true;
  try {
    f("arg", text);
    if (text == kUnset) given = false;
    else arg = text;
  } catch (const std::runtime_error&) {
    // Sets the argument only when the read succeeds, so a failed try leaves nothing behind for the
    // next one.
    auto attempt = [&](auto value) {
      try {
        f("arg", value);
        arg = value;
        return true;
      } catch (const std::runtime_error&) {
        return false;
      }
    };
    // The order decides the kind: int comes before float so that a number the int read accepts
    // stays a whole number, and float gets only what int refused.
    if (!attempt(false) && !attempt(0) && !attempt(0.0f) && !attempt(Color())) {
      bool isRecord = false;
      try {
        isRecord = f.beginRecord("arg");
      } catch (const std::runtime_error&) {
        isRecord = false;
      }
      if (!isRecord) f.fail("arg", "expected true or false, a number, a text, a colour or {\"object\": path}");
      std::string path;
      f("object", path);
      if (path.empty()) f.fail("object", "expected the path of the object to pass");
      // The empty reference gives the argument its kind now, before the object itself is known.
      // Binding the target looks at that kind and would otherwise take the call as having no
      // argument.
      arg = Ref<GameObject>();
      f.reference("object", nullptr, [this](GameObject* o) { arg = Ref<GameObject>(o); return true; }, "object");
      f.endRecord();
    }
  }

  // Builds the text for a failed reference, such as "component 'Door' with an action 'Open' that
  // takes a bool". It is kept in a member because the reference below is handed a pointer into it,
  // which a local string would leave dangling after this function.
  wanted_ = "component '" + component + "' with an action '" + method + "'";
  if (given) wanted_ += std::string(" that takes ") + kindName(kindOf(arg));
  else if (carried_ != EventValueKind::None) wanted_ += std::string(" that takes nothing or ") + kindName(carried_);
  else wanted_ += " that takes nothing";
  f.reference("target", nullptr, [this](GameObject* o) { return bindTo(o); }, wanted_.c_str());
}

std::string EventCall::describe() const { return component + "." + method + " on '" + target + "'"; }

namespace {

// Empty when `call` can be bound to `object`, otherwise why not.
std::string bindProblem(EventCall& call, GameObject& object, EventValueKind carried, bool argGiven) {
  const ComponentRegistry& reg = object.world().registry();
  // The first match in the object's component order wins, so a second component of the same type
  // cannot be reached by a call. Either the component's own type name or its registered name will
  // do.
  Component* found = nullptr;
  for (auto& c : object.components())
    if (c->typeName() == call.component || reg.nameOf(std::type_index(typeid(*c))) == call.component) {
      found = c.get();
      break;
    }
  if (!found) {
    // Tells a type name that is not registered at all, often a misspelling, from a known type that
    // this object lacks.
    if (!reg.has(call.component)) return "there is no component type '" + call.component + "'";
    return "object '" + object.path() + "' has no component '" + call.component + "'";
  }
  const ComponentAction* a = reg.findAction(*found, call.method);
  if (!a) {
    std::string known;
    for (auto* k : reg.actionsOf(*found)) known += (known.empty() ? "" : ", ") + k->name;
    return "component '" + call.component + "' has no action '" + call.method + "'" +
           (known.empty() ? std::string(" (it has none)") : " (it has: " + known + ")");
  }
  // The conversion here is only a test and its result is dropped; invoke converts again on each
  // call.
  if (argGiven) {
    if (a->parameter == EventValueKind::None)
      return "action '" + call.method + "' takes nothing, but the call passes " + kindName(kindOf(call.arg));
    // An object argument is filled in later in the same load; its kind is enough.
    if (kindOf(call.arg) != EventValueKind::Object && !convertEventValue(call.arg, a->parameter))
      return std::string("action '") + call.method + "' takes " + kindName(a->parameter) + ", not " +
             kindName(kindOf(call.arg));
    if (kindOf(call.arg) == EventValueKind::Object && a->parameter != EventValueKind::Object)
      return std::string("action '") + call.method + "' takes " + kindName(a->parameter) + ", not an object";
  } else if (a->parameter != EventValueKind::None && !convertEventValue(sampleOf(carried), a->parameter)) {
    // Reached when the call has no argument and the event's own kind cannot convert, for example
    // an event that carries nothing bound to an action that takes a number.
    return std::string("action '") + call.method + "' takes " + kindName(a->parameter) + ", and the event passes " +
           kindName(carried) + " (give an \"arg\")";
  }
  // Set only after every check has passed, so a refused call keeps the receiver and action it had
  // before.
  call.receiver = found;
  call.action = *a;
  return {};
}

}  // namespace

// Whether an argument was given is read from its kind, so None always means "use the event's
// value".
bool EventCall::bindTo(GameObject* object) {
  if (!object) return false;
  std::string problem = bindProblem(*this, *object, carried_, kindOf(arg) != EventValueKind::None);
  if (problem.empty()) return true;
  // The load error that follows names the file and field; this line says why.
  object->world().log().error("Event call " + describe() + ": " + problem);
  return false;
}

// --- Event ---

std::string Event::addCall(GameObject& target, const std::string& component, const std::string& method,
                           EventValue arg) {
  // Binds at once instead of through a reference. On failure the reason is returned and the event
  // is unchanged; an empty text means that the call was added.
  EventCall c;
  c.target = target.path();
  c.component = component;
  c.method = method;
  c.arg = std::move(arg);
  c.carried_ = carries_;
  std::string problem = bindProblem(c, target, carries_, kindOf(c.arg) != EventValueKind::None);
  if (problem.empty()) calls_.push_back(std::move(c));
  return problem;
}

// The wrapper catches and logs a listener's exception, so that it does not escape into the code
// that invoked the event.
int Event::addValueListener(std::function<void(const EventValue&)> fn) {
  return listeners_.subscribe([fn = std::move(fn)](World& world, const EventValue& value) {
    try {
      fn(value);
    } catch (const std::exception& e) {
      world.log().error(std::string("Event listener failed: ") + e.what());
    }
  });
}

void Event::invoke(World& world, const EventValue& value) {
  // Calls may change this event (or destroy its owner at the end of the
  // frame): run over copies.
  const std::vector<EventCall> calls = calls_;
  for (const EventCall& c : calls) {
    // A call that has lost its receiver is logged and skipped, and the remaining calls still run.
    Component* receiver = c.receiver.get();
    if (!receiver || !c.action.call) {
      world.log().error("Event call " + c.describe() + " failed: its target is gone");
      continue;
    }
    // The call's own argument wins over the event's value. Without one, an event value of 0.7
    // reaches an action that takes a whole number as 1.
    const EventValue& given = kindOf(c.arg) == EventValueKind::None ? value : c.arg;
    auto converted = convertEventValue(given, c.action.parameter);
    if (!converted) {
      world.log().error("Event call " + c.describe() + " failed: it takes " + kindName(c.action.parameter) +
                        ", not " + kindName(kindOf(given)));
      continue;
    }
    try {
      c.action.call(*receiver, *converted);
    } catch (const std::exception& e) {
      world.log().error("Event call " + c.describe() + " failed: " + e.what());
    }
  }
  // Listeners get the value as it was passed in, not converted, and they are raised even when some
  // calls failed.
  listeners_.raise(world, value);
}

template <>
void Fields::operator()<Event>(const char* name, Event& v, FieldFlags flags) {
  // Bound calls are wiring that content sets, not state: only JSON and the
  // prefab codec see them.
  if (!wantsEvents() || !wants(flags)) return;
  if (offersWhole_) {
    // Listeners are code's, made at run time: only the calls are content.
    FieldCopy copy = [](void* to, const void* from) {
      static_cast<Event*>(to)->calls_ = static_cast<const Event*>(from)->calls_;
    };
    // When the whole-field copy is not taken up, the field goes on to the binary or JSON form
    // below.
    if (whole(name, &v, copy, nullptr, flags)) return;
  }
  if (!textual()) {
    // Binary: each call's names, its argument by kind, and its target, bound
    // as content binds it.
    size_t n = v.calls_.size();
    if (!beginList(name, n, flags)) return;
    if (reading()) {
      // Clearing first makes every call a fresh one, with no receiver or argument left from
      // before. The list must not grow after this, as the callbacks below refer to its elements.
      v.calls_.clear();
      v.calls_.resize(n);
    }
    for (size_t i = 0; i < n && i < v.calls_.size(); ++i) {
      EventCall& c = v.calls_[i];
      c.carried_ = v.carries_;
      beginItem(i);
      value("target", c.target, {});
      value("component", c.component, {});
      value("method", c.method, {});
      // The kind goes before the value because the reader needs it to choose how to read on. An
      // argument of 2.5 is stored as the number of Float and then 2.5; reading first makes a 0.0f,
      // and the visit then fills it in.
      int kind = static_cast<int>(kindOf(c.arg));
      value("argKind", kind, field::range(0, static_cast<int>(EventValueKind::Object)));
      if (reading()) c.arg = sampleOf(static_cast<EventValueKind>(kind));
      std::visit(
          [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, std::monostate>) {
            } else if constexpr (std::is_same_v<A, Ref<GameObject>>) {
              reference("arg", a.get(), [&a](GameObject* o) { a = o; return true; }, "object");
            } else {
              value("arg", a, {});
            }
          },
          c.arg);
      c.wanted_ = "component '" + c.component + "' with an action '" + c.method + "'";
      // Comes after the argument because bindTo checks the argument's kind. When writing, the
      // object comes from the bound receiver, and is null if there is none.
      reference("target", c.receiver ? &c.receiver->gameObject() : nullptr,
                [&c](GameObject* o) { return c.bindTo(o); }, c.wanted_.c_str());
      endItem();
    }
    endList();
    return;
  }
  size_t n = v.calls_.size();
  if (!beginList(name, n, flags)) return;
  if (!reading()) {
    for (size_t i = 0; i < n; ++i) {
      beginItem(i);
      (*this)(nullptr, v.calls_[i]);
      endItem();
    }
    endList();
    return;
  }
  v.calls_.clear();
  // Binding keeps pointers to the calls: size the list once.
  v.calls_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Has to be set before the call is read, since both the expected-target text and the binding
    // check depend on what the event carries.
    v.calls_[i].carried_ = v.carries_;
    beginItem(i);
    (*this)(nullptr, v.calls_[i]);
    endItem();
  }
  endList();
}

}  // namespace moto
