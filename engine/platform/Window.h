#pragma once
// The game's window: SDL2 with an OpenGL 3.3 core context (OpenGL ES 3.0 on
// Android). As the Application's FrameDriver it pumps window, keyboard, mouse,
// touch and gamepad events into the World's Input before each frame, keeps the
// World's Screen current, and presents the frame after it:
//
//   std::string error;
//   auto window = openWindow(world, options, error);  // null + error: no display
//   window->setScreenshotPath("shot.png");            // optional: --screenshot
//   app.setDriver(std::move(window));
//
// The window must close before its World (the Application holding it does).
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/FrameDriver.h"

namespace moto {

class World;

struct WindowOptions {
  int width = 1280;
  int height = 720;
  bool fullscreen = false;  // borderless desktop fullscreen
  std::string title = "motogame";
  bool vsync = true;
  // Sets the World's quality level before the first frame; -1 keeps it. The
  // level decides the anti-aliasing (multisampling) the renderer draws with.
  int qualityLevel = -1;
  // OpenGL ES 3.0 instead of desktop OpenGL 3.3 (always so on Android); on the
  // desktop it checks that the renderer keeps to what phones offer.
  bool openGlEs = false;
  // Accept SDL's offscreen video driver when there is no display (tools that
  // render without a screen); otherwise that is an error.
  bool allowOffscreen = false;
  // Draw at most this many pixels a side, below what the GL driver allows
  // (0: the driver's limit alone). Tests use it to act out a small driver.
  int maxPixels = 0;
};

// What is drawn for a window of w x h pixels when the driver draws at most
// `limit` a side (0: no limit): the same shape, scaled down to fit, at least
// 1x1.
struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize capToPixelLimit(int w, int h, int limit);

class Window : public FrameDriver {
 public:
  ~Window() override;
  // Makes this window's context current, gathers pending events (they reach
  // Input at the start of the World's frame) and updates Screen's size.
  void beginFrame() override;
  // Keeps a copy of the frame when asked to, then shows it.
  void endFrame() override;

  // Drawn size in pixels (what Screen holds): the window's, unless the GL
  // driver draws fewer (the frame is then stretched to fill the window).
  int width() const;
  int height() const;
  // The most pixels a side that are drawn (0: no known limit).
  int pixelLimit() const;
  void setSize(int width, int height);
  bool fullscreen() const;
  void setFullscreen(bool on);
  void toggleFullscreen() { setFullscreen(!fullscreen()); }  // also Alt+Return
  void setTitle(const std::string& title);
  void setVsync(bool on);
  // The SDL video driver in use ("x11", "wayland", "android", "offscreen"...).
  std::string videoDriver() const;

  // Keeps a GPU copy of each frame shown so the last one can be read or saved.
  void setKeepLastFrame(bool on);
  // The last frame shown, RGBA with the top row first; false when none was kept.
  bool lastFrame(std::vector<unsigned char>& rgba, int& width, int& height);
  bool saveScreenshot(const std::string& path, std::string& error);
  // Keeps frames and writes the last one to `path` as PNG when the window
  // closes (an error line in the World's log when it can't).
  void setScreenshotPath(std::string path);
  // Writes it now instead (once); false with `error` and an error line when
  // it could not be written.
  bool writeScreenshot(std::string& error);

  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Null with `error` set when no window or no suitable GL context can be made.
std::unique_ptr<Window> openWindow(World& world, const WindowOptions& options, std::string& error);

// Writes RGBA pixels (top row first) as a PNG file.
bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height, std::string& error);

}  // namespace moto
