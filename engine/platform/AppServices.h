#pragma once
// The per-World application services game code may call (world.get<AppServices>()):
// frame rate, version, quit, opening a browser, reachability.
#include <string>
#include <vector>

namespace moto {

class World;

class AppServices {
 public:
  explicit AppServices(World& world) : world_(world) {}
  int targetFrameRate() const { return targetFrameRate_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  // The game's version (the project's, set in CMake): what --version prints,
  // what the package carries and what the networked hello sends.
  static const std::string& version();
  void quit();
  // Opens an http or https address in the user's browser, or a page the game
  // ships, named "content:web/privacy.html" (a content name, so nothing from
  // outside reaches past the content folder); false (with an error line) for
  // anything else, a page that isn't there, or when no browser can be started.
  bool openURL(const std::string& url);
  // Only a windowed game run starts a browser (Application allows it); every
  // other World (headless runs, tests, servers) records the address instead.
  void setBrowserAllowed(bool on) { browserAllowed_ = on; }
  // The addresses openURL was asked to open while no browser was allowed, in order.
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  // Whether the internet looks reachable (cheap, cached; no packet is sent).
  bool internetReachable();

 private:
  static constexpr const char* kContentScheme = "content:";
  World& world_;
  int targetFrameRate_ = 60;
  bool browserAllowed_ = false;
  std::vector<std::string> openedUrls_;
};

}  // namespace moto
