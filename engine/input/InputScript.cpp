/*
 * Turns script text into time-ordered events and plays them into a World frame by frame.
 * loadInputScript vets and reads the file, then hands its text to parseInputScript, which gives
 * back either the whole event list or one error. checkScriptButtons can then compare down/up
 * targets with the scene before the run. ScriptPlayer hooks into the frame, adds up its own clock
 * and applies the events that have come due, feeding Input, pointer handlers or the World itself.
 * Its cursor only moves forward, so it relies on the parser's sort by time.
 */
#include "engine/input/InputScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/AssetName.h"
#include "engine/core/Log.h"

#include "engine/scene/Pointer.h"
#include "engine/scene/World.h"

namespace moto {

namespace {

// Strips '\r' as well, so a script with CRLF line ends parses like one with LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first whitespace-separated word.
std::string_view word(std::string_view& s) {
  // The caller's view moves past the word and the blanks after it, so an empty s means the line is
  // used up. From "down Play Button" it returns "down" and leaves "Play Button".
  s = trim(s);
  size_t e = s.find_first_of(" \t");
  std::string_view w = s.substr(0, e);
  s = e == std::string_view::npos ? std::string_view{} : trim(s.substr(e));
  return w;
}

bool number(std::string_view w, double& out) {
  if (w.empty()) return false;
  // strtod needs a terminated string, which a view into the script isn't. The whole word must be
  // consumed, so "1.5x" fails, and "inf" or "nan", which strtod accepts, fail the isfinite test.
  std::string s(w);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

ScriptParse parseInputScript(std::string_view text, std::string_view label) {
  ScriptParse r;
  int lineNo = 0;
  auto err = [&](const std::string& what) {
    r.error = printable(label) + ":" + std::to_string(lineNo) + ": " + what;
    r.events.clear();
    return r;
  };
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A '#' cuts the line wherever it stands, so a button name, path or typed text can't contain
    // one.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;

    ScriptEvent e;
    e.line = lineNo;
    std::string_view t = word(line);
    if (!number(t, e.time) || e.time < 0) return err("expected a time in seconds, got '" + printable(t, 60) + "'");
    std::string_view action = word(line);
    if (action.empty()) return err("missing action after the time");
    std::string_view rest = line;

    if (action == "keydown" || action == "keyup") {
      e.action = action == "keydown" ? ScriptEvent::Action::KeyDown : ScriptEvent::Action::KeyUp;
      std::string_view k = word(rest);
      if (k.empty()) return err(std::string(action) + " needs a key");
      e.key = keyFromName(k);
      // Scripts refuse these keys though Key has them, with the same message as a misspelt name.
      if (e.key == Key::None || e.key == Key::RightShift || e.key == Key::LeftControl || e.key == Key::RightControl ||
          e.key == Key::Tab || e.key == Key::Backspace)
        return err("unknown key '" + printable(k, 60) + "' (key names are case-sensitive)");
      if (!trim(rest).empty()) return err("unexpected '" + printable(rest, 60) + "' after the key");
    } else if (action == "down" || action == "up") {
      e.action = action == "down" ? ScriptEvent::Action::Down : ScriptEvent::Action::Up;
      e.target = std::string(trim(rest));
      if (e.target.empty()) return err(std::string(action) + " needs a button name");
    } else if (action == "stick") {
      e.action = ScriptEvent::Action::Stick;
      double x, y;
      // Declarators run left to right, so the first call takes X and the second Y. A missing one
      // is an empty word, which number() refuses.
      std::string_view xs = word(rest), ys = word(rest);
      if (!number(xs, x) || !number(ys, y)) return err("stick needs two numbers X Y");
      if (x < -1 || x > 1 || y < -1 || y > 1) return err("stick deflection must lie in -1..1");
      if (!trim(rest).empty()) return err("unexpected '" + printable(rest, 60) + "' after the stick deflection");
      e.stick = {static_cast<float>(x), static_cast<float>(y)};
    } else if (action == "touch" || action == "release") {
      const bool down = action == "touch";
      e.action = down ? ScriptEvent::Action::Touch : ScriptEvent::Action::Release;
      double id;
      std::string_view ids = word(rest);
      // Range and wholeness are tested on the double, so the cast below is exact: "7" and "1e1"
      // pass, "1.5" doesn't.
      if (!number(ids, id) || id < 0 || id > 999 || id != std::floor(id))
        return err(std::string(action) + " needs a finger id, a whole number from 0 to 999");
      e.finger = static_cast<int>(id);
      if (down) {
        double x, y;
        std::string_view xs = word(rest), ys = word(rest);
        if (!number(xs, x) || !number(ys, y)) return err("touch needs a finger id and a position X Y in pixels");
        e.stick = {static_cast<float>(x), static_cast<float>(y)};
      }
      if (!trim(rest).empty()) return err("unexpected '" + std::string(rest) + "' after the " + std::string(action));
    } else if (action == "click") {
      e.action = ScriptEvent::Action::Click;
      e.target = std::string(trim(rest));
      if (e.target.empty()) return err("click needs an object path");
    } else if (action == "type") {
      e.action = ScriptEvent::Action::Type;
      // The path ends at the first blank, so it can't contain spaces; the text after it can, and
      // it may be empty.
      e.target = std::string(word(rest));
      if (e.target.empty()) return err("type needs an object path and a text");
      e.text = std::string(rest);
    } else if (action == "focus") {
      e.action = ScriptEvent::Action::Focus;
      std::string_view v = word(rest);
      if (v != "on" && v != "off") return err("focus takes on or off");
      if (!trim(rest).empty()) return err("unexpected '" + printable(rest, 60) + "' after focus");
      e.on = v == "on";
    } else if (action == "quit") {
      e.action = ScriptEvent::Action::Quit;
      if (!trim(rest).empty()) return err("quit takes nothing after it");
    } else {
      return err("unknown action '" + printable(action, 60) + "'");
    }
    r.events.push_back(std::move(e));
  }
  // Lines may stand in any order in the file. The stable sort keeps file order for equal times, so
  // a keydown and a keyup both at 2.0 play as written.
  std::stable_sort(r.events.begin(), r.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  return r;
}

ScriptParse loadInputScript(const std::string& path) {
  ScriptParse r;
  const std::string shown = printable(path);
  if (std::string p = pathProblem(path); !p.empty()) {
    r.error = "can't read script '" + shown + "': the path " + p;
    return r;
  }
  namespace fs = std::filesystem;
  // With an error_code, status() reports failure instead of throwing. It follows symbolic links,
  // so a link to a regular file is accepted.
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    r.error = "can't read script '" + shown + "': there is no such file";
    return r;
  }
  if (fs::is_directory(st)) {
    r.error = "can't read script '" + shown + "': it is a directory";
    return r;
  }
  // Tested before opening, since opening a FIFO could block until something writes to it.
  if (!fs::is_regular_file(st)) {
    r.error = "can't read script '" + shown + "': it is not a regular file";
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = "can't read script '" + shown + "'";
    return r;
  }
  // Read one byte past the limit, whatever size the file claimed a moment ago.
  std::string text(kMaxScriptBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
  // badbit means a real read error.
  if (in.bad()) {
    r.error = "can't read script '" + shown + "'";
    return r;
  }
  // A file of exactly kMaxScriptBytes passes; the one extra byte in the buffer is what reveals a
  // larger one.
  if (text.size() > kMaxScriptBytes) {
    r.error = "script '" + shown + "' is larger than " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
    return r;
  }
  return parseInputScript(text, path);
}

namespace {

bool isButton(const GameObject& g) {
  for (auto& c : g.components())
    if (dynamic_cast<const PointerHandler*>(c.get())) return true;
  return false;
}

bool treeHasButton(const GameObject& g, std::string_view name) {
  if (g.name() == name && isButton(g)) return true;
  for (const Transform* c : g.transform().children())
    if (treeHasButton(c->gameObject(), name)) return true;
  return false;
}

// Without a slash the name may match at any depth. With one, the first part must name a root and
// the rest is looked up below it: "Canvas/Menu/Play" asks root "Canvas" for "Menu/Play". Roots
// that share a name are tried in turn.
bool sceneHasButton(const World& world, std::string_view target) {
  size_t slash = target.find('/');
  for (GameObject* r : world.roots()) {
    if (slash == std::string_view::npos) {
      if (treeHasButton(*r, target)) return true;
    } else if (r->name() == target.substr(0, slash)) {
      if (Transform* t = r->transform().find(target.substr(slash + 1)); t && isButton(t->gameObject())) return true;
    }
  }
  return false;
}

}  // namespace

std::string checkScriptButtons(const World& world, const std::vector<ScriptEvent>& events, std::string_view label,
                               const std::set<std::string>& otherButtons) {
  auto known = [&](const std::string& target) {
    if (sceneHasButton(world, target)) return true;
    // otherButtons is searched by bare name, so a path is cut to its last part: "Menu/Play" looks
    // for "Play".
    const size_t slash = target.rfind('/');
    return otherButtons.count(slash == std::string::npos ? target : target.substr(slash + 1)) != 0;
  };
  const ScriptEvent* first = nullptr;
  // The parser leaves events in time order, so the earliest line in the file has to be picked by
  // comparing line numbers.
  for (const ScriptEvent& e : events)
    if ((e.action == ScriptEvent::Action::Down || e.action == ScriptEvent::Action::Up) && !known(e.target))
      if (!first || e.line < first->line) first = &e;
  if (!first) return {};
  return printable(label) + ":" + std::to_string(first->line) + ": no scene has an on-screen button named '" +
         printable(first->target, 60) + "'";
}

// The hook captures this, so the player must stay at one address and the world must outlive it.
// Events timed before the clock's starting value are all applied by the first play().
ScriptPlayer::ScriptPlayer(World& world, std::vector<ScriptEvent> events)
    : world_(world), events_(std::move(events)), clock_(world.time().frameTime()) {
  // After the platform's own events, before anything reads input.
  hook_ = world_.addPhaseHook(Phase::ScriptedInput, "ScriptPlayer", [this] { play(); });
}

ScriptPlayer::~ScriptPlayer() { world_.removePhaseHook(hook_); }

void ScriptPlayer::play() {
  // Game time as if never paused: a script must still press the button that
  // starts time again (a popup that stops the game, a pause menu).
  const Time& t = world_.time();
  const float dt = t.unscaledDeltaTime();
  // A long frame counts for at most maximumDeltaTime: with a limit of 0.1, a frame of 0.5 s
  // advances the script by 0.1 s.
  clock_ += dt > t.maximumDeltaTime() ? t.maximumDeltaTime() : dt;
  // The clock is a sum of rounded steps and can land a hair below an event's time; the 1e-9 below
  // still lets that event play in this frame. Events due together all run in this one call.
  const double now = clock_;
  while (next_ < events_.size() && events_[next_].time <= now + 1e-9) apply(events_[next_++]);
}

// A target that can't be found is logged with its script line and skipped; the events after it
// still play.
void ScriptPlayer::apply(const ScriptEvent& e) {
  Input& in = world_.get<Input>();
  auto handlers = [&](GameObject* g) {
    std::vector<PointerHandler*> out;
    if (g)
      for (auto& c : g->components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && c->isActiveAndEnabled()) out.push_back(h);
    return out;
  };
  auto where = "script line " + std::to_string(e.line) + ": ";
  // Scripted presses use their own pointer ids, apart from the mouse and fingers.
  PointerEvent pe{1000 + e.line, {}};
  switch (e.action) {
    case ScriptEvent::Action::KeyDown: in.setKey(e.key, true); break;
    case ScriptEvent::Action::KeyUp: in.setKey(e.key, false); break;
    case ScriptEvent::Action::Down:
    case ScriptEvent::Action::Up: {
      GameObject* g = world_.find(e.target);
      auto hs = handlers(g);
      if (hs.empty()) {
        world_.log().error(where + "there is no active on-screen button named '" + e.target + "'");
        break;
      }
      // Press and release pair up by button, so both use the button's id.
      pe.pointerId = 1000 + static_cast<int>(std::hash<std::string>{}(e.target) % 100000);
      // The id comes from the target's text alone, so an up must spell the target as its down did:
      // "Play" and "Menu/Play" usually get different ids.
      for (auto* h : hs) {
        if (e.action == ScriptEvent::Action::Down) h->onPointerDown(pe);
        else h->onPointerUp(pe);
      }
      break;
    }
    case ScriptEvent::Action::Click: {
      GameObject* g = world_.find(e.target);
      auto hs = handlers(g);
      if (hs.empty()) {
        world_.log().error(where + "there is no active widget at '" + e.target + "'");
        break;
      }
      // Separate passes, so all handlers get the press before one gets the release, and the click
      // comes last. The id made from the script line serves throughout, as the whole click happens
      // inside one event.
      for (auto* h : hs) h->onPointerDown(pe);
      for (auto* h : hs) h->onPointerUp(pe);
      for (auto* h : hs) h->onPointerClick(pe);
      break;
    }
    case ScriptEvent::Action::Type: {
      GameObject* g = world_.find(e.target);
      bool done = false;
      if (g)
        for (auto& c : g->components())
          if (auto* t = dynamic_cast<TextInputTarget*>(c.get())) {
            t->setInputText(e.text);
            done = true;
          }
      if (!done) world_.log().error(where + "there is no input field at '" + e.target + "'");
      break;
    }
    // "stick 0 0" centres the joystick but still leaves an override set, as the optional then
    // holds a zero vector.
    case ScriptEvent::Action::Stick: in.setStickOverride(e.stick); break;
    case ScriptEvent::Action::Touch: {
      // A touch that is Ended or Canceled doesn't count as down, so a touch line for its finger
      // begins a new touch instead of moving the old one.
      const bool down = std::any_of(in.touches().begin(), in.touches().end(), [&](const Touch& t) {
        return t.fingerId == e.finger && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
      });
      if (down) in.touchMoved(e.finger, e.stick);
      else in.touchBegan(e.finger, e.stick);
      break;
    }
    case ScriptEvent::Action::Release: {
      auto it = std::find_if(in.touches().begin(), in.touches().end(), [&](const Touch& t) {
        return t.fingerId == e.finger && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
      });
      if (it == in.touches().end()) {
        world_.log().error(where + "finger " + std::to_string(e.finger) + " is not down");
        break;
      }
      in.touchEnded(e.finger, it->position);
      break;
    }
    case ScriptEvent::Action::Focus: world_.setFocus(e.on); break;
    // Events already due after this one are still applied by the loop in play().
    case ScriptEvent::Action::Quit: world_.requestQuit(); break;
  }
}

}  // namespace moto
