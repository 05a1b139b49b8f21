// motogame: the game. See --help.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adsdk/MobileAds.h"
#include "engine/EngineComponents.h"
#include "engine/audio/AudioEngine.h"
#include "engine/platform/Window.h"
#include "engine/render/Renderer.h"
#include "engine/input/InputScript.h"
#include "engine/platform/AppServices.h"
#include "engine/platform/Application.h"
#include "engine/platform/ContentLocation.h"
#include "engine/platform/LaunchOptions.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/ProfileLock.h"
#include "engine/platform/RunReport.h"
#include "engine/scene/ContentFolder.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"
#include "game/ui/DebugOverlay.h"
#include "game/motorcycle/RideOutputs.h"
#include "game/garage/WorkshopReport.h"
#include "game/online/LanHost.h"
#include "game/online/NetReport.h"
#include "game/online/OnlineServices.h"
#include "game/online/VortaRelay.h"
#include "game/ui/GamePrefs.h"
#include "game/world/PedestrianReport.h"
#include "game/ui/Language.h"

using namespace moto;

namespace {

// Returns 2 so main can end with one return statement. Exit code 2 stands for a start refused over
// its arguments, its profile lock or its trace file; 1 is used for missing content, a window or
// scene that fails, and outputs that can't be written.
int usageError(const std::string& message) {
  std::fprintf(stderr, "motogame: %s (see --help)\n", message.c_str());
  return 2;
}

// "WxH" in whole pixels, nothing before, between or after.
bool parseSize(const std::string& text, int& w, int& h) {
  // The first 'x' splits the text: "1280x720" gives 1280 and 720. In "12x34x5" the second part is
  // "34x5", which isn't read to its end, so it fails.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  auto whole = [](std::string_view s, int& out) {
    // Five characters at most keep the number inside an int. from_chars takes no leading space or
    // '+', but it does take a minus sign, so "-5x200" passes here and the caller's range check has
    // to refuse it.
    if (s.empty() || s.size() > 5) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
  };
  return whole(std::string_view(text).substr(0, x), w) && whole(std::string_view(text).substr(x + 1), h);
}

// --pref KEY=VALUE: a whole number when it reads as one, a float when it has a
// decimal point, else text.
struct PrefArg {
  std::string key, value;
};

// Tries whole number, then float, then text, and stores the first that fits. "2" becomes an int
// and "1.5" a float; "3000000000" is past 32 bits and has no point, so it stays text, as does an
// empty value.
void writePref(Preferences& prefs, const PrefArg& p) {
  const std::string& v = p.value;
  char* end = nullptr;
  if (!v.empty()) {
    long long n = std::strtoll(v.c_str(), &end, 10);
    // *end == 0 means the whole text was read: for "12a" it points at the 'a', for "abc" at the
    // start. A number too long for long long comes back clamped, and the range test turns it away.
    if (*end == 0 && n >= INT32_MIN && n <= INT32_MAX) {
      prefs.setInt(p.key, static_cast<int>(n));
      return;
    }
    if (v.find('.') != std::string::npos) {
      float f = std::strtof(v.c_str(), &end);
      if (*end == 0 && std::isfinite(f)) {
        prefs.setFloat(p.key, f);
        return;
      }
    }
  }
  prefs.setString(p.key, v);
}

// ADDR[:PORT]; the port defaults to the offline host's.
bool parseJoin(const std::string& s, game::DirectJoin& out) {
  std::string addr = s;
  int port = game::VortaRelay::kOfflinePort;
  // The last colon splits address and port: "myhost:27016" gives "myhost" and 27016. Without a
  // colon the whole text is the address.
  if (auto colon = s.rfind(':'); colon != std::string::npos) {
    addr = s.substr(0, colon);
    const std::string p = s.substr(colon + 1);
    char* end = nullptr;
    long n = std::strtol(p.c_str(), &end, 10);
    // An empty port ("myhost:"), trailing characters and numbers outside 1 to 65535 are refused.
    // strtol clamps a number too long for a long, which then fails the range as well.
    if (p.empty() || *end || n < 1 || n > 65535) return false;
    port = static_cast<int>(n);
  }
  if (addr.empty()) return false;
  out = {addr, port, true};
  return true;
}

}  // namespace

// Runs in stages whose order matters: read and check the arguments, build the World, lock the
// profile and write preferences, set up the world's members, open the window, load the scene, run,
// then write the outputs. Many argument mistakes are caught before the World exists, so they cost
// little start-up work.
int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> all(argv + 1, argv + argc), args;
  // --pref may be given many times: taken out before the other flags are read.
  std::vector<PrefArg> prefArgs;
  for (size_t i = 0; i < all.size(); ++i) {
    std::string a = all[i], v;
    bool isPref = a == "--pref" || a.rfind("--pref=", 0) == 0;
    if (!isPref) {
      args.push_back(a);
      continue;
    }
    if (a == "--pref") {
      if (i + 1 >= all.size()) return usageError("--pref needs KEY=VALUE");
      v = all[++i];
    } else {
      v = a.substr(7);
    }
    // The first '=' splits, so a value may hold more of them: "a=b=c" gives key "a" and value
    // "b=c". An empty key is refused; an empty value is allowed, and writePref stores it as text.
    auto eq = v.find('=');
    if (eq == std::string::npos || eq == 0) return usageError("--pref needs KEY=VALUE, not '" + printable(v, 60) + "'");
    prefArgs.push_back({v.substr(0, eq), v.substr(eq + 1)});
  }
  // One table feeds both the parser and the --help text. --pref is listed for the help's sake,
  // since the loop above has already taken it out of args. The flags with an empty argument name
  // are plain switches, read only with has().
  const std::vector<FlagSpec> gameFlags = {
      {"--trace", "FILE", "write the local bike's state at every physics step to FILE (CSV)"},
      {"--screenshot", "FILE", "save the last frame shown as a PNG file when the run ends"},
      {"--fullscreen", "", "start in full screen"},
      {"--debug-overlay", "", "start with the debug overlay shown (F3 shows and hides it)"},
      {"--size", "WxH", "window size in pixels, 160x120 to 8192x8192, at most the display's (default 1280x720)"},
      {"--quality", "LEVEL", "graphics quality: 0 high, 1 medium, 2 low"},
      {"--pref", "KEY=VALUE", "write a preference before the first scene loads (repeatable), e.g. Mode=2, IdBike=0, playername=Ana"},
      {"--join", "ADDR[:PORT]", "ride as a client of the game hosting at ADDR (port 27015 unless given)"},
      {"--lan-host", "", "an offline host listens on every network interface, so other machines can --join it (default: this machine only)"},
      {"--services", "URL", "the online services (moto-services), which also serve the ads; without it the game plays offline, without ads"},
  };
  LaunchParse parsed = parseLaunchOptions(args, gameFlags);
  if (!parsed.error.empty()) return usageError(parsed.error);
  LaunchOptions opts = parsed.options;
  // Located before --version and --help are answered because the help text ends with the content's
  // description; found() is tested only after both, so they work without any content.
  const ContentLocation content = locateContent(contentSearchForThisProgram(argv[0]));
  if (opts.version) {
    std::printf("motogame %s\n", AppServices::version().c_str());
    return 0;
  }
  if (opts.help) {
    // The manual page is made from this text at build time (cmake/ManPage.cmake).
    std::string help = launchUsage("motogame", gameFlags) + "\n" + contentSearchHelp() +
                       "\nEnvironment:\n"
                       "  MOTOGAME_CONTENT        a content folder, used when the game isn't installed\n"
                       "  XDG_DATA_HOME           preferences live in $XDG_DATA_HOME/motogame (default ~/.local/share)\n"
                       "  MOTOGAME_LOG            the console's least level: debug, info (default), warning or error\n"
                       "\n" + content.describe();
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  if (!content.found()) {
    std::fputs(content.describe().c_str(), stderr);
    return 1;
  }

  // Before SDL starts (it leaves handlers it finds in place): a signal ends
  // headless and windowed runs alike at the end of a frame, outputs written.
  Application::stopOnSignals();

  WindowOptions wopts;
  if (opts.has("--size")) {
    const std::string size = opts.get("--size");
    int w = 0, h = 0;
    if (!parseSize(size, w, h) || w < 160 || h < 120 || w > 8192 || h > 8192)
      return usageError("--size takes WIDTHxHEIGHT in pixels from 160x120 to 8192x8192, such as 1280x720, not '" +
                        printable(size, 60) + "'");
    wopts.width = w;
    wopts.height = h;
  }
  if (opts.has("--quality")) {
    const std::string q = opts.get("--quality");
    if (q != "0" && q != "1" && q != "2") return usageError("--quality takes 0, 1 or 2, not '" + printable(q, 60) + "'");
    wopts.qualityLevel = q[0] - '0';
  }
  if (opts.has("--services")) {
    // Checked here, not when the first call fails on a worker: a typo is said at once.
    if (std::string problem = services::ServicesClient::urlProblem(opts.get("--services")); !problem.empty())
      return usageError("--services: " + problem);
  }
  wopts.fullscreen = opts.has("--fullscreen");
  // The screenshot is written by the Window, and a headless run opens none.
  if (opts.headless && opts.has("--screenshot")) return usageError("--screenshot needs a window (drop --headless)");

  std::vector<ScriptEvent> script;
  if (!opts.script.empty()) {
    ScriptParse sp = loadInputScript(opts.script);
    if (!sp.ok()) return usageError(sp.error);
    script = std::move(sp.events);
  }

  WorldOptions wo;
  wo.registry = gameRegistry();
  wo.contentDir = content.dir;
  wo.generatedDir = content.generatedDir;
  wo.seed = opts.seed;
  World world(wo);
  // Debug lines are for whoever works on the game; a player's console shows
  // what a player or an operator needs.
  if (const char* level = std::getenv("MOTOGAME_LOG"); level && *level) {
    if (auto l = logLevelNamed(level)) world.log().setConsoleLevel(*l);
    else world.log().warning("MOTOGAME_LOG='" + printable(level, 30) + "' is not debug, info, warning or error: ignored");
  }
  // Comes after MOTOGAME_LOG so that the command line wins over the environment.
  if (opts.verbose) world.log().setConsoleLevel(LogLevel::Debug);

  // The folder is there; what it holds must make a game.
  if (std::string problem = contentFolderProblem(content.dir); !problem.empty()) {
    std::fprintf(stderr, "motogame: the content folder %s (%s) %s\n", printable(content.dir).c_str(),
                 content.from.c_str(), problem.c_str());
    return 1;
  }
  std::string scene = opts.scene;
  // Without a scene option the first listed scene is used, or "Empty" when the list is empty; the
  // existence check below covers this default too.
  if (scene.empty()) scene = world.sceneList().empty() ? "Empty" : world.sceneList().front();
  if (!world.sceneExists(scene)) return usageError("there is no scene named '" + printable(scene, 60) + "'");

  auto& prefs = world.get<Preferences>();
  const std::string profileDir = opts.profileDir.empty() ? Preferences::defaultProfileDir() : opts.profileDir;
  // Held until the program ends.
  ProfileLock profileLock;
  // The lock is taken before the preferences are opened, so a failed lock ends the run before
  // prefs.open touches the profile.
  if (std::string error; !profileLock.acquire(profileDir, error)) return usageError(error);
  prefs.open(profileDir);
  {
    // Ads come from the services; creatives are cached in the profile.
    ads::AdSdkConfig adConfig;
    adConfig.serverUrl = opts.get("--services");
    adConfig.cacheDir = profileDir + "/ads-cache";
    adConfig.playerId = ads::loadOrCreateInstallId(profileDir);
    world.get<ads::MobileAds>().configure(adConfig);
  }
  // Sign-in, lobbies and relays come from the same services.
  world.get<game::OnlineServices>().configure(opts.get("--services"));
  // Every start of the game is offline until a lobby says otherwise (the
  // services start-up does the same once it exists).
  prefs.setInt("Mode", 2);
  // Written after the Mode default so that --pref Mode=... replaces it, and before the language is
  // applied. The arguments go in order, so with a repeated key the last one stands.
  for (auto& p : prefArgs) writePref(prefs, p);
  // The kept Language setting, else the system's language.
  game::applyLanguage(world);
  if (opts.has("--join")) {
    game::DirectJoin join;
    if (!parseJoin(opts.get("--join"), join))
      return usageError("--join takes ADDR or ADDR:PORT, not '" + printable(opts.get("--join"), 60) + "'");
    world.get<game::DirectJoin>() = join;
  }

  if (opts.has("--lan-host")) world.get<game::LanHost>().wanted = true;
  if (opts.has("--debug-overlay")) world.get<game::DebugOverlay>().setVisible(true);
  // The report sections capture main's locals by reference and read them when the report is
  // written, not here. So content, world and the start times must stay alive, and be filled in,
  // until writeFile is called.
  world.get<RunReport>().addSection("content", [&content](JsonWriter& w) {
    w.beginObject().key("dir").value(content.dir).key("from").value(content.from).endObject();
  });
  world.get<RunReport>().addSection("bike", [&world](JsonWriter& w) { game::writeBikeReport(world, w); });
  world.get<RunReport>().addSection("rider", [&world](JsonWriter& w) { game::writeRiderReport(world, w); });
  world.get<RunReport>().addSection("net", [&world](JsonWriter& w) { game::writeNetReport(world, w); });
  world.get<RunReport>().addSection("world", [&world](JsonWriter& w) { game::writeWorldReport(world, w); });
  world.get<RunReport>().addSection("workshop", [&world](JsonWriter& w) { game::writeWorkshopReport(world, w); });
  world.get<RunReport>().addSection("prefs", [&world](JsonWriter& w) { game::writePrefsReport(world, w); });
  // How long the start took, in ms from main: the window open, the first
  // scene loaded, the first frame shown (null for a step not reached).
  using StartClock = std::chrono::steady_clock;
  // A zero time point means "not reached", and the report prints null for it. A window opened 180
  // ms after main began gives windowMs 180; a headless run gives null.
  StartClock::time_point windowAt{}, sceneAt{}, firstFrameAt{};
  world.get<RunReport>().addSection("start", [&](JsonWriter& w) {
    auto ms = [&](const char* key, StartClock::time_point at) {
      w.key(key);
      if (at == StartClock::time_point{}) w.null();
      else w.value(std::chrono::duration<double, std::milli>(at - started).count());
    };
    w.beginObject();
    ms("windowMs", windowAt);
    ms("sceneMs", sceneAt);
    ms("firstFrameMs", firstFrameAt);
    w.endObject();
  });
  std::unique_ptr<game::RideTrace> trace;
  if (opts.has("--trace")) {
    // Opened before the window and the scene, so a path that can't be written ends the run early.
    trace = std::make_unique<game::RideTrace>(world);
    std::string error;
    if (!trace->open(opts.get("--trace"), error))
      return usageError("can't write the trace to '" + printable(opts.get("--trace")) + "': " + error);
  }

  std::unique_ptr<Window> window;
  // A plain pointer is kept because ownership of the window moves into app below, which leaves
  // `window` null. It is valid while app holds the driver, and app lives until main returns.
  Window* shown = nullptr;
  world.get<Renderer>();
  if (!opts.headless) {
    std::string error;
    window = openWindow(world, wopts, error);
    if (!window) {
      std::fprintf(stderr, "motogame: can't open a window: %s (use --headless to run without one)\n", error.c_str());
      return 1;
    }
    if (opts.has("--screenshot")) window->setScreenshotPath(opts.get("--screenshot"));
    shown = window.get();
    world.get<AudioEngine>().openDevice();
    windowAt = StartClock::now();
  }
  // On failure the report is still written, with 0 frames and null for sceneMs and firstFrameMs,
  // so its reader can see how far the start got.
  if (!world.loadSceneNow(scene)) {
    std::fprintf(stderr, "motogame: scene '%s' couldn't be loaded\n", scene.c_str());
    if (!opts.report.empty()) world.get<RunReport>().writeFile(opts.report, 0);
    return 1;
  }
  sceneAt = StartClock::now();
  if (!script.empty()) {
    if (std::string error = checkScriptButtons(world, script, opts.script, contentButtonNames(content.dir, *wo.registry));
        !error.empty())
      return usageError(error);
  }
  std::unique_ptr<ScriptPlayer> player;
  // Held in a local so that it outlives app.run(); nothing here calls it again. The events are
  // moved into it, so the button check above has to come first.
  if (!script.empty()) player = std::make_unique<ScriptPlayer>(world, std::move(script));

  Application app(world, opts);
  if (window) app.setDriver(std::move(window));
  int rc = app.run();
  // The report's start section reads this variable, so it has to be set before writeFile below.
  firstFrameAt = app.firstFrameDone();
  // Every output is written even when another failed; any failure shows in
  // the exit code.
  bool outputsWritten = true;
  if (shown && opts.has("--screenshot")) {
    std::string error;
    // The error line says why.
    if (!shown->writeScreenshot(error)) outputsWritten = false;
  }
  if (trace) {
    std::string error;
    if (!trace->close(error)) {
      world.log().error("The trace '" + printable(opts.get("--trace")) + "' is incomplete: " + error);
      outputsWritten = false;
    }
  }
  if (!opts.report.empty()) {
    std::string error;
    if (!world.get<RunReport>().writeFile(opts.report, app.frames(), &error)) {
      std::fprintf(stderr, "motogame: can't write the report to '%s': %s\n", printable(opts.report).c_str(),
                   error.c_str());
      outputsWritten = false;
    }
  }
  // A nonzero code from the run is kept; only a 0 is turned into 1 when an output failed.
  if (!outputsWritten && rc == 0) rc = 1;
  return rc;
}
