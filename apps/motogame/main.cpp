// motogame: the game. See --help.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineComponents.h"
#include "engine/audio/AudioEngine.h"
#include "engine/platform/Window.h"
#include "engine/render/Renderer.h"
#include "engine/input/InputScript.h"
#include "engine/platform/Application.h"
#include "engine/platform/LaunchOptions.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/RunReport.h"
#include "engine/scene/World.h"
#include "game/GameComponents.h"
#include "game/motorcycle/RideOutputs.h"

using namespace moto;

namespace {

int usageError(const std::string& message) {
  std::fprintf(stderr, "motogame: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::vector<FlagSpec> gameFlags = {
      {"--trace", "FILE", "write the local bike's state at every physics step to FILE (CSV)"},
      {"--screenshot", "FILE", "save the last frame shown as a PNG file when the run ends"},
      {"--fullscreen", "", "start in full screen"},
      {"--size", "WxH", "window size in pixels (default 1280x720)"},
      {"--quality", "LEVEL", "graphics quality: 0 high, 1 medium, 2 low"},
  };
  LaunchParse parsed = parseLaunchOptions(args, gameFlags);
  if (!parsed.error.empty()) return usageError(parsed.error);
  LaunchOptions opts = parsed.options;
  if (opts.help) {
    std::fputs(launchUsage("motogame", gameFlags).c_str(), stdout);
    return 0;
  }

  std::vector<ScriptEvent> script;
  if (!opts.script.empty()) {
    std::ifstream in(opts.script);
    if (!in) return usageError("can't read script '" + opts.script + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    ScriptParse sp = parseInputScript(ss.str(), opts.script);
    if (!sp.ok()) return usageError(sp.error);
    script = std::move(sp.events);
  }

  auto registry = std::make_shared<ComponentRegistry>();
  registerEngineComponents(*registry);
  registerGameComponents(*registry);

  WorldOptions wo;
  wo.registry = registry;
  World world(wo);

  std::string scene = opts.scene;
  if (scene.empty()) scene = world.sceneList().empty() ? "Empty" : world.sceneList().front();
  if (!world.sceneExists(scene)) return usageError("there is no scene named '" + scene + "'");

  world.get<Preferences>().open(opts.profileDir.empty() ? Preferences::defaultProfileDir() : opts.profileDir);

  world.get<RunReport>().addSection("bike", [&world](JsonWriter& w) { game::writeBikeReport(world, w); });
  world.get<RunReport>().addSection("rider", [&world](JsonWriter& w) { game::writeRiderReport(world, w); });
  std::unique_ptr<game::RideTrace> trace;
  if (opts.has("--trace")) {
    trace = std::make_unique<game::RideTrace>(world);
    if (!trace->open(opts.get("--trace"))) return usageError("can't write the trace to '" + opts.get("--trace") + "'");
  }

  std::unique_ptr<ScriptPlayer> player;
  if (!script.empty()) player = std::make_unique<ScriptPlayer>(world, std::move(script));

  std::unique_ptr<Window> window;
  world.get<Renderer>();
  if (!opts.headless) {
    WindowOptions wopts;
    wopts.fullscreen = opts.has("--fullscreen");
    if (opts.has("--size")) {
      int w = 0, h = 0;
      char x = 0;
      const std::string size = opts.get("--size");
      if (std::sscanf(size.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 160 || h < 120 || w > 8192 ||
          h > 8192)
        return usageError("--size takes WIDTHxHEIGHT in pixels, such as 1280x720, not '" + size + "'");
      wopts.width = w;
      wopts.height = h;
    }
    if (opts.has("--quality")) {
      const std::string q = opts.get("--quality");
      if (q != "0" && q != "1" && q != "2") return usageError("--quality takes 0, 1 or 2, not '" + q + "'");
      wopts.qualityLevel = q[0] - '0';
    }
    std::string error;
    window = openWindow(world, wopts, error);
    if (!window) {
      std::fprintf(stderr, "motogame: can't open a window: %s (use --headless to run without one)\n", error.c_str());
      return 1;
    }
    if (opts.has("--screenshot")) window->setScreenshotPath(opts.get("--screenshot"));
    world.get<AudioEngine>().openDevice();
  } else if (opts.has("--screenshot")) {
    return usageError("--screenshot needs a window (drop --headless)");
  }
  if (!world.loadSceneNow(scene)) {
    std::fprintf(stderr, "motogame: scene '%s' couldn't be loaded\n", scene.c_str());
    if (!opts.report.empty()) world.get<RunReport>().writeFile(opts.report, 0);
    return 1;
  }

  Application app(world, opts);
  if (window) app.setDriver(std::move(window));
  int rc = app.run();
  if (!opts.report.empty() && !world.get<RunReport>().writeFile(opts.report, app.frames())) {
    std::fprintf(stderr, "motogame: can't write the report to '%s'\n", opts.report.c_str());
    rc = rc ? rc : 1;
  }
  return rc;
}
