/*
 * Draws a World's interface through a Dear ImGui context of its own, on SDL2 and OpenGL 3. The
 * constructor creates that context, loads two fonts and starts both backends; render() then runs
 * one ImGui frame, in which the UI system paints through a painter that turns its calls into draw
 * list commands. Sprite textures live in Impl, keyed by sprite id, so they outlast the painter,
 * which exists for one frame. If the window and its GL context die first, abandon() has to be
 * called before destruction, because the destructor otherwise makes that GL context current and
 * deletes objects in it.
 */
#include "engine/ui/ImGuiLayer.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cfloat>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Screen.h"
#include "engine/scene/ContentLibrary.h"
#include "engine/scene/World.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace moto {

namespace fs = std::filesystem;

namespace {

// Glyphs are rasterised once at this size and scaled; large enough to stay
// crisp on phone screens.
constexpr float kFontPixels = 48.0f;

ImU32 col(const Color& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }
ImVec2 vec(Vector2 v) { return {v.x, v.y}; }

// Latin with its common extensions (Portuguese, Polish names...) and punctuation.
const ImWchar kGlyphs[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x20AC, 0x20AC, 0};

// The content directory is tried first, so a font placed there wins over the system's copy. An
// empty result means neither path is a regular file, and the constructor then falls back.
std::string findFont(World& world, const char* file) {
  const fs::path candidates[] = {
      fs::path(world.content().dir()) / "fonts" / file,
      fs::path("/usr/share/fonts/truetype/dejavu") / file,
  };
  for (const auto& p : candidates)
    if (fs::is_regular_file(p)) return p.string();
  return {};
}

// Keeps the current ImGui context for one scope, so several Worlds with
// windows can share the process.
struct ContextScope {
  ImGuiContext* previous;
  explicit ContextScope(ImGuiContext* c) : previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(c); }
  ~ContextScope() { ImGui::SetCurrentContext(previous); }
};

// Lives for a single frame: it holds references to the frame's draw list and to the layer's
// texture map, and owns neither. Coordinates are screen pixels with y growing downwards.
class ImGuiPainter final : public UiPainter {
 public:
  ImGuiPainter(ImDrawList& dl, ImFont* regular, ImFont* bold, std::map<uint64_t, GLuint>& textures)
      : dl_(dl), regular_(regular), bold_(bold), textures_(textures) {}

  void fillRect(const ScreenRect& r, Color c, float rounding) override {
    if (r.empty() || c.a <= 0) return;
    dl_.AddRectFilled(vec(r.min()), vec(r.max()), col(c), clampRound(r, rounding));
  }
  void strokeRect(const ScreenRect& r, Color c, float rounding, float thickness) override {
    if (r.empty() || c.a <= 0) return;
    // Inset by half the line, so the outline stays inside the rectangle.
    const ScreenRect in = r.inset(thickness * 0.5f);
    dl_.AddRect(vec(in.min()), vec(in.max()), col(c), clampRound(in, rounding), 0, thickness);
  }
  void fillGradient(const ScreenRect& r, Color tl, Color tr, Color br, Color bl) override {
    // Transparency is no reason to skip here, unlike in fillRect: each corner has its own alpha.
    if (r.empty()) return;
    dl_.AddRectFilledMultiColor(vec(r.min()), vec(r.max()), col(tl), col(tr), col(br), col(bl));
  }
  void fillCircle(Vector2 c, float radius, Color color) override {
    if (radius > 0 && color.a > 0) dl_.AddCircleFilled(vec(c), radius, col(color));
  }
  void strokeCircle(Vector2 c, float radius, Color color, float thickness) override {
    // A segment count of 0 lets ImGui choose one to suit the radius.
    if (radius > 0 && color.a > 0) dl_.AddCircle(vec(c), radius, col(color), 0, thickness);
  }
  void fillTriangle(Vector2 a, Vector2 b, Vector2 c, Color color) override {
    dl_.AddTriangleFilled(vec(a), vec(b), vec(c), col(color));
  }
  void line(Vector2 a, Vector2 b, Color c, float thickness) override { dl_.AddLine(vec(a), vec(b), col(c), thickness); }

  Vector2 measureText(std::string_view s, float size, bool bold) override {
    ImFont* f = bold ? bold_ : regular_;
    // FLT_MAX and a wrap width of 0 lift both width limits, so only a newline starts another line.
    ImVec2 v = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    return {v.x, v.y};
  }

  // Works in two passes, because vertical alignment needs the number of lines before the first one
  // can be placed. The lines are pointer pairs into `s`, so no text is copied.
  void text(const ScreenRect& r, std::string_view s, const TextStyle& st) override {
    if (s.empty() || st.size <= 0 || st.color.a <= 0) return;
    ImFont* f = st.bold ? bold_ : regular_;
    // Word wrapping takes a ratio to the rasterised size, not a size in pixels: text of size 24
    // from a font loaded at 48 gives 0.5.
    const float scale = st.size / f->FontSize;
    // Break into lines (at newlines, and at word ends when wrapping), then
    // place each line by the alignment.
    std::vector<std::pair<const char*, const char*>> lines;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
      const char* lineEnd = p;
      while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
      if (st.wrap && r.width > 0) {
        const char* q = p;
        while (q < lineEnd) {
          const char* cut = f->CalcWordWrapPositionA(scale, q, lineEnd, r.width);
          if (cut <= q) cut = q + 1;  // a single glyph wider than the box
          lines.emplace_back(q, cut);
          q = cut;
          while (q < lineEnd && *q == ' ') ++q;
        }
        // A blank line adds nothing in the loop above, so an empty entry is stored to keep its
        // height.
        if (p == lineEnd) lines.emplace_back(p, p);
      } else {
        lines.emplace_back(p, lineEnd);
      }
      // Steps over the newline itself. A newline at the very end adds no further line: "a\n" gives
      // one.
      p = lineEnd < end ? lineEnd + 1 : end;
    }
    const float lineH = st.size;
    const float total = lineH * static_cast<float>(lines.size());
    // Alignment 0 is the top, 0.5 the middle and 1 the bottom. Three lines of 20 in a height of
    // 100, aligned 0.5, start (100 - 60) * 0.5 = 20 below the top; a block taller than the box
    // spills out of it.
    float y = r.y + (r.height - total) * st.align.y;
    for (auto& [a, b] : lines) {
      const float w = f->CalcTextSizeA(st.size, FLT_MAX, 0.0f, a, b).x;
      const float x = r.x + (r.width - w) * st.align.x;
      // Whole pixel positions keep the glyphs from blurring. An empty line draws nothing but still
      // moves y on.
      if (b > a) dl_.AddText(f, st.size, ImVec2(std::floor(x), std::floor(y)), col(st.color), a, b);
      y += lineH;
    }
  }

  void image(const ScreenRect& r, const Sprite& sprite, Color tint) override {
    if (r.empty() || sprite.width() <= 0 || sprite.height() <= 0) return;
    GLuint tex = texture(sprite);
    // The GL texture name travels inside ImTextureID, and the OpenGL backend casts it back when
    // drawing. The first row of pixels lands at the top of the rectangle.
    if (tex) dl_.AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), vec(r.min()), vec(r.max()),
                          ImVec2(0, 0), ImVec2(1, 1), col(tint));
  }
  // The last argument intersects with the clip already in force, so a nested clip can only narrow
  // it. Each push needs its popClip() before the frame ends.
  void pushClip(const ScreenRect& r) override { dl_.PushClipRect(vec(r.min()), vec(r.max()), true); }
  void popClip() override { dl_.PopClipRect(); }

 private:
  // A corner radius can't exceed half the shorter side: a 40 by 20 rectangle asked for 30 gets 10.
  // Negative values become 0.
  static float clampRound(const ScreenRect& r, float rounding) {
    return std::max(0.0f, std::min(rounding, std::min(r.width, r.height) * 0.5f));
  }
  // Uploads a sprite the first time its id is seen and reuses that texture afterwards, so pixels
  // changed under the same id would not show. The destructor of ImGuiLayer frees the textures.
  GLuint texture(const Sprite& s) {
    if (auto it = textures_.find(s.id()); it != textures_.end()) return it->second;
    // Painting may happen between other GL work, so the bound texture is remembered here and put
    // back after the upload.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this the
    // texture would be incomplete and would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With linear filtering, repeating would blend the opposite edge into the border pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are read with no padding between them; a leftover alignment of 8 would skew images of
    // odd width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.width(), s.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels().data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    textures_[s.id()] = tex;
    return tex;
  }

  ImDrawList& dl_;
  ImFont* regular_;
  ImFont* bold_;
  std::map<uint64_t, GLuint>& textures_;
};

}  // namespace

// The window and GL context are borrowed from Screen, while the ImGui context and the textures
// belong to the layer. The two ready flags tell the destructor which backends to shut down.
struct ImGuiLayer::Impl {
  World& world;
  Screen& screen;
  SDL_Window* window = nullptr;
  void* glContext = nullptr;
  ImGuiContext* context = nullptr;
  ImFont* regular = nullptr;
  ImFont* bold = nullptr;
  bool sdlReady = false, glReady = false;
  bool abandoned = false;
  std::map<uint64_t, GLuint> textures;

  Impl(World& w, Screen& s) : world(w), screen(s) {}
};

ImGuiLayer::ImGuiLayer(World& world, Screen& screen) : impl_(std::make_unique<Impl>(world, screen)) {
  Impl& m = *impl_;
  m.window = static_cast<SDL_Window*>(screen.nativeWindow);
  m.glContext = screen.glContext;
  // The OpenGL backend and the version queries below act on whichever GL context is current.
  if (SDL_GL_GetCurrentContext() != m.glContext) SDL_GL_MakeCurrent(m.window, m.glContext);

  // Built with the context that is already current, so it changes nothing now; its job is to put
  // that one back on leaving, by return or by exception.
  ContextScope scope(ImGui::GetCurrentContext());
  m.context = ImGui::CreateContext();
  // CreateContext() leaves an existing current context in place, so the new one has to be selected
  // explicitly.
  ImGui::SetCurrentContext(m.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of ours to remember between runs
  io.LogFilename = nullptr;
  // The game owns the cursor (the free-look camera hides it).
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;

  ImFontConfig cfg;
  cfg.OversampleH = 2;
  cfg.OversampleV = 2;
  const std::string regular = findFont(world, "DejaVuSans.ttf");
  const std::string bold = findFont(world, "DejaVuSans-Bold.ttf");
  // The atlas keeps the pointer to the glyph ranges until it is built, so kGlyphs must have static
  // lifetime.
  if (!regular.empty()) m.regular = io.Fonts->AddFontFromFileTTF(regular.c_str(), kFontPixels, &cfg, kGlyphs);
  if (!m.regular) {
    world.log().error("The interface font DejaVuSans.ttf is missing: using the built-in one");
    ImFontConfig small;
    // The built-in font is a bitmap design for 13 pixels. text() still reaches the requested size,
    // since it passes that size along and derives its scale from the font's own.
    small.SizePixels = 13;
    m.regular = io.Fonts->AddFontDefault(&small);
  }
  if (!bold.empty()) m.bold = io.Fonts->AddFontFromFileTTF(bold.c_str(), kFontPixels, &cfg, kGlyphs);
  // The painter uses both fonts without a null check, so bold text falls back to the regular face.
  if (!m.bold) m.bold = m.regular;

  if (!ImGui_ImplSDL2_InitForOpenGL(m.window, m.glContext)) {
    // A constructor that throws never gets its destructor run, so each failure path undoes by hand
    // what has been started so far.
    ImGui::DestroyContext(m.context);
    m.context = nullptr;
    throw std::runtime_error("the SDL2 backend of Dear ImGui failed to start");
  }
  m.sdlReady = true;
  // Picks the shader dialect: ES 3.00 on OpenGL ES, 3.30 core from desktop GL 3.3 on, and 1.30
  // below that. epoxy reports the version as ten times major plus minor, so 3.3 reads as 33.
  const char* glsl = "#version 130";
  if (!epoxy_is_desktop_gl()) glsl = "#version 300 es";
  else if (epoxy_gl_version() >= 33) glsl = "#version 330 core";
  if (!ImGui_ImplOpenGL3_Init(glsl)) {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(m.context);
    m.context = nullptr;
    throw std::runtime_error("the OpenGL 3 backend of Dear ImGui failed to start");
  }
  m.glReady = true;
}

ImGuiLayer::~ImGuiLayer() {
  Impl& m = *impl_;
  if (!m.context) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(m.context);
  if (m.abandoned) {
    // The GL objects died with their context and SDL freed its cursors: the
    // backends' own shutdown would touch both. Their small records are lost.
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererUserData = nullptr;
    io.BackendPlatformUserData = nullptr;
    // With both flags down and the map empty, the steps below make no GL or SDL call and only
    // destroy the ImGui context.
    m.glReady = m.sdlReady = false;
    m.textures.clear();
  } else if (SDL_GL_GetCurrentContext() != m.glContext) {
    SDL_GL_MakeCurrent(m.window, m.glContext);
  }
  if (!m.textures.empty()) {
    std::vector<GLuint> ids;
    for (auto& [k, t] : m.textures) ids.push_back(t);
    glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
  }
  // The backends stop in the reverse order of starting, and before DestroyContext(), because their
  // records hang from that context's IO.
  if (m.glReady) ImGui_ImplOpenGL3_Shutdown();
  if (m.sdlReady) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(m.context);
  // If this layer's context was the current one it no longer exists, and restoring it would leave
  // a dangling pointer.
  ImGui::SetCurrentContext(previous == m.context ? nullptr : previous);
}

void ImGuiLayer::render(UiSystem& ui) {
  Impl& m = *impl_;
  // A window without area has nothing to show, and its size is a divisor in the framebuffer scale
  // below.
  if (m.screen.width <= 0 || m.screen.height <= 0) return;
  if (SDL_GL_GetCurrentContext() != m.glContext) SDL_GL_MakeCurrent(m.window, m.glContext);
  ContextScope scope(m.context);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Widgets are laid out in the screen's pixels (the same as pointer
  // positions), whatever the window system calls a pixel.
  ImGuiIO& io = ImGui::GetIO();
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(m.window, &dw, &dh);
  // The SDL backend has just written its own window size here, so this must come after its
  // NewFrame and before ImGui::NewFrame(), which reads it. A screen 1280 wide on a drawable of
  // 2560 gets a framebuffer scale of 2.
  io.DisplaySize = ImVec2(static_cast<float>(m.screen.width), static_cast<float>(m.screen.height));
  if (dw > 0 && dh > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(dw) / io.DisplaySize.x, static_cast<float>(dh) / io.DisplaySize.y);
  ImGui::NewFrame();
  // The background list is drawn beneath any ImGui window and is filled anew each frame, which is
  // why the painter is not kept.
  ImGuiPainter painter(*ImGui::GetBackgroundDrawList(), m.regular, m.bold, m.textures);
  ui.paint(painter);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Only text input is forwarded, as UTF-8; a null event and other kinds, key presses included, are
// ignored.
void ImGuiLayer::event(const void* nativeEvent, UiSystem& ui) {
  const auto* e = static_cast<const SDL_Event*>(nativeEvent);
  if (e && e->type == SDL_TEXTINPUT) ui.typeText(e->text.text);
}

// Compares addresses without following them, so it can be asked even after the window is gone.
bool ImGuiLayer::drawsInto(const void* window, const void* glContext) const {
  return impl_->window == window && impl_->glContext == glContext;
}

// Only sets a mark, which the destructor and setTextInput() check. render() still needs the GL
// context, so no frame may follow.
void ImGuiLayer::abandon() { impl_->abandoned = true; }

// SDL delivers text input events only while text input is started, so switching it off also ends
// what event() forwards.
void ImGuiLayer::setTextInput(bool on) {
  if (impl_->abandoned) return;
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

}  // namespace moto
