/*
 * Turns the argument list into LaunchOptions and builds the help text, both from the same two flag
 * tables: the engine's and the one the game passes in. Each argument is split at its "=", looked
 * up, given its value, checked and stored. The first problem ends the parse with an error, and the
 * options then hold only what came before it. A game flag lands in extra as text, empty when it
 * takes no value, so has() still finds it.
 */
#include "engine/platform/LaunchOptions.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/AssetName.h"
#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace moto {

namespace {
// The frame time the game clock takes at most (Time::maximumDeltaTime), and the
// shortest that still moves a float clock.
constexpr double kMinDt = 0.0001, kMaxDt = 1.0 / 3.0;

// valueName steers the parsing as well as the help: empty forbids a value, and FILE or DIR brings
// the path check. A flag added here also needs its own branch in parseLaunchOptions, or it ends up
// in extra.
const std::vector<FlagSpec>& engineFlags() {
  static const std::vector<FlagSpec> flags = {
      {"--headless", "", "no window and no sound; game time advances by --dt each frame"},
      {"--realtime", "", "headless: follow the wall clock (real frame times, paced to 60 per second), to play with others"},
      {"--frames", "N", "stop after N frames (0 to 100000000)"},
      {"--scene", "NAME", "start in this scene instead of the first of the scene list"},
      {"--profile", "DIR", "keep preferences in DIR (default $XDG_DATA_HOME/motogame)"},
      {"--script", "FILE", "play scripted input from FILE"},
      {"--report", "FILE", "write a JSON report of the run to FILE when it ends"},
      {"--dt", "SECONDS",
       "fixed frame time, 0.0001 to 0.3333 (default 1/60 headless; with a window, real time unless given)"},
      {"--seed", "N",
       "repeat the random draws (spawn points, pedestrians) of a run: N from 0 to 9007199254740991, as in its report; "
       "without it each run draws its own"},
      {"--verbose", "", "show debug lines on the console too (as MOTOGAME_LOG=debug does)"},
      {"--version", "", "print the version and exit"},
      {"--help", "", "show this help (also -h)"},
  };
  return flags;
}
}  // namespace

LaunchParse parseLaunchOptions(const std::vector<std::string>& args, const std::vector<FlagSpec>& gameFlags) {
  LaunchParse r;
  LaunchOptions& o = r.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i] == "-h" ? "--help" : args[i];
    std::string value;
    bool inlineValue = false;
    // Split at the first "=" only, so "--script=a=b.txt" gives the flag "--script" and the value
    // "a=b.txt".
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    const FlagSpec* flag = nullptr;
    for (auto* list : {&engineFlags(), &gameFlags})
      for (auto& f : *list)
        if (f.name == a) flag = &f;
    if (!flag) {
      r.error = "unknown option '" + printable(args[i], 60) + "'";
      return r;
    }
    // Without "=", the next argument is taken as the value whatever it looks like: "--scene
    // --headless" asks for a scene called "--headless".
    if (!flag->valueName.empty() && !inlineValue) {
      if (i + 1 >= args.size()) {
        r.error = "option '" + a + "' needs a value (" + flag->valueName + ")";
        return r;
      }
      value = args[++i];
    } else if (flag->valueName.empty() && inlineValue) {
      r.error = "option '" + a + "' takes no value";
      return r;
    }
    // Goes by the kind of value, not the flag's name, so the game's own FILE and DIR flags are
    // checked too.
    if ((flag->valueName == "FILE" || flag->valueName == "DIR") && !pathProblem(value).empty()) {
      r.error = a + " needs a usable path: '" + printable(value, 60) + "' " + pathProblem(value);
      return r;
    }
    if (a == "--headless") o.headless = true;
    else if (a == "--realtime") o.realtime = true;
    else if (a == "--help") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--verbose") o.verbose = true;
    else if (a == "--frames") {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      // *end catches trailing text such as "12x". An empty value leaves *end at zero too, so it is
      // tested apart. A number too big for long comes back as the largest long, which the upper
      // limit refuses.
      if (value.empty() || *end || n < 0 || n > 100000000) {
        r.error = "--frames needs a whole number of frames from 0 to 100000000, not '" + printable(value, 60) + "'";
        return r;
      }
      o.frames = static_cast<int>(n);
    } else if (a == "--dt") {
      char* end = nullptr;
      double d = std::strtod(value.c_str(), &end);
      // strtod accepts "nan", which would pass both range comparisons, hence isfinite. The small
      // allowance lets a rounded third such as 0.3333333334 through, while 0.3334 is refused.
      if (value.empty() || *end || !std::isfinite(d) || d < kMinDt || d > kMaxDt + 1e-9) {
        r.error = "--dt needs a frame time in seconds from 0.0001 to 0.3333, not '" + printable(value, 60) + "'";
        return r;
      }
      o.dt = static_cast<float>(d);
      // Set even when the value equals the default, since this is what makes a windowed run use dt
      // instead of real time.
      o.fixedDt = true;
    } else if (a == "--seed") {
      // Digits only: strtoull would take a sign or spaces.
      const bool digits = !value.empty() && value.size() <= 16 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      // Sixteen digits fit in 64 bits, so the conversion can't overflow and comparing with
      // kMaxSeed is enough.
      const unsigned long long n = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
      if (!digits || n > World::kMaxSeed) {
        r.error = "--seed needs a whole number from 0 to 9007199254740991, not '" + printable(value, 60) + "'";
        return r;
      }
      o.seed = n;
    } else if (a == "--scene") o.scene = value;
    else if (a == "--profile") o.profileDir = value;
    else if (a == "--script") o.script = value;
    else if (a == "--report") o.report = value;
    else o.extra[a] = value;
  }
  return r;
}

std::string launchUsage(const std::string& program, const std::vector<FlagSpec>& gameFlags) {
  std::string s = "Usage: " + program + " [options]\n\nOptions:\n";
  for (auto* list : {&engineFlags(), &gameFlags})
    for (auto& f : *list) {
      std::string left = "  " + f.name + (f.valueName.empty() ? "" : " " + f.valueName);
      // Help texts line up at column 24: "  --frames N" has 12 characters and gets 12 spaces. A
      // left part of 24 or more is followed by two spaces instead.
      if (left.size() < 24) left.resize(24, ' ');
      else left += "  ";
      s += left + f.help + "\n";
    }
  return s;
}

}  // namespace moto
