// The window backend: SDL2 for the window, its GL context and its events.
#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "engine/input/Input.h"
#include "engine/input/Screen.h"
#include "engine/platform/OutputFile.h"
#include "engine/platform/Window.h"
#include "engine/platform/WindowInput.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Renderer.h"
#include "engine/scene/World.h"
#include "engine/ui/UiSystem.h"

namespace moto {

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// SDL's event queue belongs to the process, so every open window pumps it for
// all of them: each event goes to the window it names, or to all when it names
// none (quit, devices).
std::vector<Window::Impl*>& openWindows() {
  static std::vector<Window::Impl*> windows;
  return windows;
}

Uint32 windowIdOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return e.tfinger.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return e.drop.windowID;
    default: return 0;
  }
}

struct Pad {
  SDL_GameController* controller = nullptr;
  std::array<bool, static_cast<size_t>(GamepadButton::Count)> buttons{};
  std::array<float, static_cast<size_t>(GamepadAxis::Count)> axes{};
};

}  // namespace

struct Window::Impl {
  World& world;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  Uint32 windowId = 0;
  bool controllers = false;  // the game-controller subsystem is up
  bool keepFrames = false;
  bool keptOne = false;
  std::string screenshotPath;
  int inputHook = 0;
  std::vector<SDL_Event> pending;
  std::map<SDL_JoystickID, Pad> pads;
  std::map<SDL_FingerID, int> fingers;  // SDL's finger ids to small stable ones
  int windowW = 0;                      // window size in screen coordinates
  int windowH = 0;
  int pixelLimit = 0;                   // the most pixels a side drawn (0: unknown)
  bool stretched = false;               // the window has more pixels than are drawn
  // The Return that went down with Alt and toggled full screen, until it is
  // let go: its auto-repeats and any press of it that arrives before its
  // release belong to the toggle, not to the game.
  SDL_Keycode fullscreenStroke = 0;

  explicit Impl(World& w) : world(w) {}

  Screen& screen() { return world.get<Screen>(); }
  Input& input() { return world.get<Input>(); }

  // Screen gets the size that is drawn: the window's pixels, or fewer when
  // the driver can't draw that many (a resize past its limit, full screen on
  // a huge display); pointer positions are scaled to match.
  void syncSize() {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    SDL_GetWindowSize(window, &windowW, &windowH);
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    const PixelSize drawn = capToPixelLimit(dw, dh, pixelLimit);
    Screen& s = screen();
    s.width = drawn.width;
    s.height = drawn.height;
    s.drawableWidth = dw;
    s.drawableHeight = dh;
    s.dpiScale = windowW > 0 ? static_cast<float>(drawn.width) / static_cast<float>(windowW) : 1.0f;
    const bool capped = drawn.width < dw || drawn.height < dh;
    if (capped && !stretched)
      world.log().info("The GL driver draws at most " + std::to_string(pixelLimit) + " pixels a side: a " +
                        std::to_string(dw) + "x" + std::to_string(dh) + " window is drawn at " +
                        std::to_string(drawn.width) + "x" + std::to_string(drawn.height) + " and stretched");
    stretched = capped;
  }

  // Mouse coordinates come in screen coordinates; Screen counts drawn pixels.
  Vector2 toPixels(float x, float y) {
    float s = screen().dpiScale;
    return {x * s, y * s};
  }

  int fingerId(SDL_FingerID f, bool make) {
    auto it = fingers.find(f);
    if (it != fingers.end()) return it->second;
    if (!make) return -1;
    int id = 0;
    while (std::any_of(fingers.begin(), fingers.end(), [id](const auto& kv) { return kv.second == id; })) ++id;
    fingers[f] = id;
    return id;
  }

  void setButtonFromPads(GamepadButton b) {
    bool any = false;
    for (auto& [id, p] : pads) any = any || p.buttons[static_cast<size_t>(b)];
    input().setGamepadButton(b, any);
  }

  void setAxisFromPads(GamepadAxis a) {
    float best = 0;
    for (auto& [id, p] : pads) {
      float v = p.axes[static_cast<size_t>(a)];
      if (std::abs(v) > std::abs(best)) best = v;
    }
    input().setGamepadAxis(a, best);
  }

  void releaseAll() {
    input().releaseAll();
    for (auto& [id, p] : pads) {
      p.buttons.fill(false);
      p.axes.fill(0.0f);
    }
    fingers.clear();
  }

  void focus(bool on) {
    if (!on) releaseAll();
    if (world.focused() != on) world.setFocus(on);
  }

  void addController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
    if (!gc) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    if (pads.count(id)) {
      SDL_GameControllerClose(gc);  // already ours: drop the extra reference
      return;
    }
    pads[id].controller = gc;
    input().setGamepadCount(static_cast<int>(pads.size()));
    world.log().info(std::string("Gamepad connected: ") + (SDL_GameControllerName(gc) ? SDL_GameControllerName(gc) : "unnamed"));
  }

  void removeController(SDL_JoystickID id) {
    auto it = pads.find(id);
    if (it == pads.end()) return;
    SDL_GameControllerClose(it->second.controller);
    pads.erase(it);
    for (size_t b = 0; b < static_cast<size_t>(GamepadButton::Count); ++b) setButtonFromPads(static_cast<GamepadButton>(b));
    for (size_t a = 0; a < static_cast<size_t>(GamepadAxis::Count); ++a) setAxisFromPads(static_cast<GamepadAxis>(a));
    input().setGamepadCount(static_cast<int>(pads.size()));
    world.log().info("Gamepad disconnected");
  }

  void handle(const SDL_Event& e) {
    Input& in = input();
    switch (e.type) {
      case SDL_QUIT: world.requestQuit(); break;
      case SDL_APP_WILLENTERBACKGROUND:
        world.setBackground(true);
        focus(false);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        world.setBackground(false);
        focus(true);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: world.requestQuit(); break;
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED: syncSize(); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: focus(true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: focus(false); break;
          // Out of sight on a desktop: hidden or minimised, not merely behind another window.
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED: world.setBackground(true); break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED: world.setBackground(false); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const SDL_Keycode sym = e.key.keysym.sym;
        if (fullscreenStroke != 0 && sym == fullscreenStroke) {
          if (!down) fullscreenStroke = 0;
          break;
        }
        // Alt+Return is the window's: it never reaches the game as Return
        // (which gets the rider on and off the bike).
        if (down && sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) && !in.getKey(Key::Return)) {
          if (!e.key.repeat) setFullscreen(!isFullscreen());
          fullscreenStroke = sym;
          break;
        }
        in.setKey(keyFromSdlKeycode(sym), down);
        break;
      }
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // touches arrive as fingers
        in.setMousePosition(toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        // The pointer axes move while a button drags, as a finger does on a
        // phone: a mouse merely crossing the screen to reach a button must not
        // swing the camera. Our "Mouse Y" grows upwards; SDL's y grows downwards.
        if (e.motion.state != 0)
          in.addMouseDelta(toPixels(static_cast<float>(e.motion.xrel), -static_cast<float>(e.motion.yrel)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        in.setMousePosition(toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        if (b >= 0) in.setMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        in.addScroll({static_cast<float>(e.wheel.x) * flip, static_cast<float>(e.wheel.y) * flip});
        break;
      }
      case SDL_FINGERDOWN: {
        const Screen& s = screen();
        in.touchBegan(fingerId(e.tfinger.fingerId, true), {e.tfinger.x * static_cast<float>(s.width), e.tfinger.y * static_cast<float>(s.height)});
        break;
      }
      case SDL_FINGERMOTION: {
        int id = fingerId(e.tfinger.fingerId, false);
        const Screen& s = screen();
        if (id >= 0) in.touchMoved(id, {e.tfinger.x * static_cast<float>(s.width), e.tfinger.y * static_cast<float>(s.height)});
        break;
      }
      case SDL_FINGERUP: {
        int id = fingerId(e.tfinger.fingerId, false);
        const Screen& s = screen();
        if (id >= 0) {
          in.touchEnded(id, {e.tfinger.x * static_cast<float>(s.width), e.tfinger.y * static_cast<float>(s.height)});
          fingers.erase(e.tfinger.fingerId);
        }
        break;
      }
      case SDL_CONTROLLERDEVICEADDED: addController(e.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: removeController(e.cdevice.which); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        auto it = pads.find(e.cbutton.which);
        auto b = gamepadButtonFromSdl(e.cbutton.button);
        if (it == pads.end() || !b) break;
        it->second.buttons[static_cast<size_t>(*b)] = e.type == SDL_CONTROLLERBUTTONDOWN;
        setButtonFromPads(*b);
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        auto it = pads.find(e.caxis.which);
        auto a = gamepadAxisFromSdl(e.caxis.axis);
        if (it == pads.end() || !a) break;
        it->second.axes[static_cast<size_t>(*a)] = gamepadAxisValue(e.caxis.value);
        setAxisFromPads(*a);
        break;
      }
      default: break;
    }
    screen().dispatchNativeEvent(&e);
  }

  // Runs at the start of the World's frame, after Input has cleared the last
  // frame's changes, so presses and releases land in this frame.
  void deliver() {
    std::vector<SDL_Event> events;
    events.swap(pending);
    for (const SDL_Event& e : events) handle(e);
  }

  static void pumpAll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      Uint32 id = windowIdOf(e);
      for (Impl* w : openWindows())
        if (id == 0 || id == w->windowId) w->pending.push_back(e);
    }
  }

  bool isFullscreen() const { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

  void setFullscreen(bool on) {
    if (isFullscreen() == on) return;
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      world.log().error(std::string("Can't switch fullscreen: ") + SDL_GetError());
    syncSize();
  }

  // Writes the kept frame to screenshotPath, once; the outcome is a log line.
  bool writeScreenshot(std::string& error) {
    const std::string path = screenshotPath;
    screenshotPath.clear();
    std::vector<unsigned char> px;
    int w = 0, h = 0;
    makeCurrent();
    if (!world.get<Renderer>().readKeptFrame(px, w, h)) error = "no frame was shown";
    else if (writePng(path, px, w, h, error)) {
      world.log().info("Screenshot saved to " + path);
      return true;
    }
    world.log().error("Can't save the screenshot '" + printable(path) + "': " + error);
    return false;
  }

  void makeCurrent() {
    if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
  }

  void close() {
    if (!window) return;
    makeCurrent();  // GL objects go with this window's context, not another's
    if (!screenshotPath.empty()) {
      std::string error;
      writeScreenshot(error);
    }
    if (inputHook) world.removePhaseHook(inputHook);
    // The interface and the renderer let go of their GL objects (and the
    // interface of its toolkit's backends) while the context still exists.
    if (auto* ui = world.tryGet<UiSystem>()) ui->releaseGpu();
    if (auto* r = world.tryGet<Renderer>()) r->releaseGpu();
    Screen& s = screen();
    s.hasWindow = false;
    s.nativeWindow = nullptr;
    s.glContext = nullptr;
    for (auto& [id, p] : pads) SDL_GameControllerClose(p.controller);
    pads.clear();
    std::erase(openWindows(), this);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    window = nullptr;
    if (controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(kSubsystems);
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() { impl_->close(); }

void Window::beginFrame() {
  impl_->makeCurrent();
  Impl::pumpAll();
  impl_->syncSize();
}

void Window::endFrame() {
  if (impl_->keepFrames) {
    impl_->world.get<Renderer>().keepWindowFrame();
    impl_->keptOne = true;
  }
  SDL_GL_SwapWindow(impl_->window);
}

int Window::width() const { return impl_->world.get<Screen>().width; }
int Window::pixelLimit() const { return impl_->pixelLimit; }
int Window::height() const { return impl_->world.get<Screen>().height; }

void Window::setSize(int w, int h) {
  SDL_SetWindowSize(impl_->window, std::max(w, 1), std::max(h, 1));
  impl_->syncSize();
}

bool Window::fullscreen() const { return impl_->isFullscreen(); }
void Window::setFullscreen(bool on) { impl_->setFullscreen(on); }
void Window::setTitle(const std::string& t) { SDL_SetWindowTitle(impl_->window, t.c_str()); }

void Window::setVsync(bool on) {
  if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0 && on)
    impl_->world.log().debug(std::string("No vsync here: ") + SDL_GetError());
}

std::string Window::videoDriver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

void Window::setKeepLastFrame(bool on) { impl_->keepFrames = on || !impl_->screenshotPath.empty(); }

bool Window::lastFrame(std::vector<unsigned char>& rgba, int& w, int& h) {
  if (!impl_->keptOne) return false;
  impl_->makeCurrent();
  return impl_->world.get<Renderer>().readKeptFrame(rgba, w, h);
}

bool Window::saveScreenshot(const std::string& path, std::string& error) {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (!lastFrame(px, w, h)) {
    error = "no frame was kept (setKeepLastFrame first)";
    return false;
  }
  return writePng(path, px, w, h, error);
}

bool Window::writeScreenshot(std::string& error) {
  if (impl_->screenshotPath.empty()) {
    error = "no screenshot path was set";
    return false;
  }
  return impl_->writeScreenshot(error);
}

void Window::setScreenshotPath(std::string path) {
  impl_->screenshotPath = std::move(path);
  if (!impl_->screenshotPath.empty()) impl_->keepFrames = true;
}

bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int w, int h, std::string& error) {
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    error = "no pixels to write";
    return false;
  }
  // Encoded in memory, then written with the checks every output gets (stb's
  // own file writer ignores write errors).
  std::string png;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, w, h, 4, rgba.data(), w * 4)) {
    error = "can't encode the picture";
    return false;
  }
  std::string problem;
  if (!writeOutputFile(path, png, problem)) {
    error = problem;
    return false;
  }
  return true;
}

PixelSize capToPixelLimit(int w, int h, int limit) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (limit <= 0 || (w <= limit && h <= limit)) return {w, h};
  // The longer side becomes the limit; the other keeps the shape, rounded.
  const long long big = std::max(w, h);
  const auto scaled = [&](int side) {
    return static_cast<int>(std::clamp<long long>((static_cast<long long>(side) * limit + big / 2) / big, 1, limit));
  };
  return {scaled(w), scaled(h)};
}

namespace {

// The largest drawable the GL driver can render into (the renderer draws into
// textures and renderbuffers of the drawable's size, with a viewport as big).
int driverPixelLimit() {
  using GetIntegerv = void (*)(unsigned int, int*);
  auto get = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
  if (!get) return 0;
  constexpr unsigned kMaxTextureSize = 0x0D33, kMaxViewportDims = 0x0D3A, kMaxRenderbufferSize = 0x84E8;
  int texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
  get(kMaxTextureSize, &texture);
  get(kMaxRenderbufferSize, &renderbuffer);
  get(kMaxViewportDims, viewport);
  int limit = 0;
  for (int v : {texture, renderbuffer, viewport[0], viewport[1]})
    if (v > 0) limit = limit == 0 ? v : std::min(limit, v);
  return limit;
}

// A window opened larger than the driver draws is made smaller; later resizes
// and full screen past it are drawn within it and stretched (see syncSize).
void capToDriverLimit(World& world, SDL_Window* window, int limit) {
  int dw = 0, dh = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  SDL_GetWindowSize(window, &ww, &wh);
  if (limit <= 0 || dw <= 0 || dh <= 0 || (dw <= limit && dh <= limit)) return;
  // Window sizes are in screen coordinates, the limit in pixels.
  const PixelSize drawn = capToPixelLimit(dw, dh, limit);
  const int w = std::max(1, static_cast<int>(static_cast<long long>(ww) * drawn.width / dw));
  const int h = std::max(1, static_cast<int>(static_cast<long long>(wh) * drawn.height / dh));
  world.log().info("The GL driver draws at most " + std::to_string(limit) + " pixels a side: window resized to " +
                    std::to_string(w) + "x" + std::to_string(h));
  SDL_SetWindowSize(window, w, h);
}

}  // namespace

std::unique_ptr<Window> openWindow(World& world, const WindowOptions& o, std::string& error) {
  if (SDL_InitSubSystem(kSubsystems) != 0) {
    error = std::string("no display: ") + SDL_GetError();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string drv = driver ? driver : "";
  if (!o.allowOffscreen && (drv == "offscreen" || drv == "dummy" || drv == "evdev")) {
    SDL_QuitSubSystem(kSubsystems);
    error = "no display (only SDL's '" + drv + "' video driver is available)";
    return nullptr;
  }
  auto impl = std::make_unique<Window::Impl>(world);
  impl->controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!impl->controllers) world.log().debug(std::string("No gamepad support: ") + SDL_GetError());

  SDL_GL_ResetAttributes();
#ifdef __ANDROID__
  const bool es = true;
#else
  const bool es = o.openGlEs;
#endif
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  // Multisampling happens in the renderer's own target (it follows the quality
  // level at run time), so the window's framebuffer needs none.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // No bigger than the display: a window past the screen's edge only costs
  // memory for pixels nobody sees.
  int width = std::max(o.width, 1), height = std::max(o.height, 1);
  if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
                         (width > usable.w || height > usable.h)) {
    const int w = std::min(width, usable.w), h = std::min(height, usable.h);
    world.log().info("A " + std::to_string(width) + "x" + std::to_string(height) + " window doesn't fit the display (" +
                      std::to_string(usable.w) + "x" + std::to_string(usable.h) + "): opening " + std::to_string(w) +
                      "x" + std::to_string(h));
    width = w;
    height = h;
  }
  impl->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!impl->window) {
    error = std::string("can't open a window: ") + SDL_GetError();
    if (impl->controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(kSubsystems);
    return nullptr;
  }
  impl->context = SDL_GL_CreateContext(impl->window);
  if (!impl->context) {
    error = std::string("can't make an OpenGL context: ") + SDL_GetError();
    SDL_DestroyWindow(impl->window);
    if (impl->controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(kSubsystems);
    return nullptr;
  }
  SDL_GL_MakeCurrent(impl->window, impl->context);
  impl->windowId = SDL_GetWindowID(impl->window);
  impl->pixelLimit = driverPixelLimit();
  if (o.maxPixels > 0) impl->pixelLimit = impl->pixelLimit > 0 ? std::min(impl->pixelLimit, o.maxPixels) : o.maxPixels;
  capToDriverLimit(world, impl->window, impl->pixelLimit);
  openWindows().push_back(impl.get());

  if (o.qualityLevel >= 0) world.get<QualitySettings>().setLevel(o.qualityLevel);
  world.get<Input>();
#ifdef __ANDROID__
  // A phone's game fills the screen: losing the focus is going away.
  world.focusLossIsBackground = true;
#endif
  Screen& s = world.get<Screen>();
  s.hasWindow = true;
  s.nativeWindow = impl->window;
  s.glContext = impl->context;
  impl->syncSize();
  Window::Impl* raw = impl.get();
  // After Input clears the last frame, before scripted input.
  impl->inputHook = world.addPhaseHook(Phase::WindowEvents, "Window", [raw] { raw->deliver(); });

  auto window = std::make_unique<Window>(std::move(impl));
  window->setVsync(o.vsync);
  // The renderer starts with the window, so it is ready for the first frame.
  world.get<Renderer>();
  world.log().debug("Window open: " + std::to_string(s.width) + "x" + std::to_string(s.height) + " (" + drv + ")");
  return window;
}

}  // namespace moto
