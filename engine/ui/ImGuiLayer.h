#pragma once
// Draws a World's interface with Dear ImGui into its window (SDL2 + OpenGL 3).
// Private to engine/ui: only ImGuiLayer.cpp sees ImGui, SDL and GL.
#include <memory>

namespace moto {

class World;
class Screen;
class UiSystem;

class ImGuiLayer {
 public:
  // Throws std::runtime_error when the backends can't start.
  ImGuiLayer(World& world, Screen& screen);
  ~ImGuiLayer();
  ImGuiLayer(const ImGuiLayer&) = delete;
  ImGuiLayer& operator=(const ImGuiLayer&) = delete;

  // Paints every canvas over what the 3D renderer drew this frame.
  void render(UiSystem& ui);
  // A raw window event (SDL_Event*): typed text goes to the field being edited.
  void event(const void* nativeEvent, UiSystem& ui);
  // Asks the platform for text entry (the on-screen keyboard on phones).
  void setTextInput(bool on);
  // Whether it draws into this window and context.
  bool drawsInto(const void* window, const void* glContext) const;
  // The window and its context are already gone: let go without touching them.
  void abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moto
