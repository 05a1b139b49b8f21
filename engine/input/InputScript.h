#pragma once
// Scripted input: a text file, one event per line, "TIME ACTION [ARGS]", TIME in
// seconds of game time since the run started, counted as if time were never
// stopped (so a script plays on while the game is paused); '#' starts a comment.
//   keydown KEY | keyup KEY          KEY: Up Down Left Right Return Escape Space
//                                    LeftShift F1-F12 A-Z 0-9
//   down NAME | up NAME              pointer down/up on the button object NAME
//   stick X Y                        floating joystick deflection, -1..1 each
//   touch ID X Y                     finger ID (0-999) goes down at, or moves
//                                    to, X Y (screen pixels, origin top left)
//   release ID                       finger ID lifts where it is
//   click PATH                       pointer down and up on the widget at PATH
//   type PATH TEXT...                sets an input field's text
//   focus on|off                     application focus
//   quit
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/input/Input.h"

namespace moto {

class World;

struct ScriptEvent {
  enum class Action { KeyDown, KeyUp, Down, Up, Stick, Click, Type, Focus, Quit, Touch, Release };
  double time = 0;
  int line = 0;
  Action action = Action::Quit;
  Key key = Key::None;
  std::string target;  // object name or path
  std::string text;
  Vector2 stick;  // the deflection, or a touch's position
  int finger = 0;
  bool on = false;
};

struct ScriptParse {
  std::vector<ScriptEvent> events;  // in time order
  std::string error;                // "file:LINE: problem"; empty when it parsed
  bool ok() const { return error.empty(); }
};

ScriptParse parseInputScript(std::string_view text, std::string_view label);

// The largest script file read (a 30-minute ride with an event a frame is a
// few megabytes).
inline constexpr size_t kMaxScriptBytes = 16u << 20;

// Reads and parses a script file: only a regular file of at most
// kMaxScriptBytes (a device such as /dev/zero, a FIFO or a directory is
// refused); errors are one line, with the file's bytes shown escaped.
ScriptParse loadInputScript(const std::string& path);

// Checks, before the run, that every down/up names an on-screen button: one of
// the loaded scene (active or not yet), or one of `otherButtons` (those of the
// scenes and templates the script may reach later). The error names the first
// line that doesn't. Empty when all do.
std::string checkScriptButtons(const World& world, const std::vector<ScriptEvent>& events, std::string_view label,
                               const std::set<std::string>& otherButtons = {});

// Plays parsed events into a World at the start of each frame, through the
// same paths as real input.
class ScriptPlayer {
 public:
  ScriptPlayer(World& world, std::vector<ScriptEvent> events);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;
  bool finished() const { return next_ >= events_.size(); }

 private:
  void play();
  void apply(const ScriptEvent& e);
  World& world_;
  std::vector<ScriptEvent> events_;
  size_t next_ = 0;
  double clock_ = 0;
  int hook_ = 0;
};

}  // namespace moto
