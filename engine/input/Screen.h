#pragma once
// The screen of one World: its size in pixels and, when a real window exists,
// the native handles that drawing layers need. Headless runs keep a virtual
// 1280x720 screen so layouts and pointer tests behave the same.
#include <functional>
#include <vector>

#include "engine/core/Signal.h"

namespace moto {

class Screen {
 public:
  int width = 1280;
  int height = 720;
  // The window's own pixels (0 without one). Larger than width x height only
  // when the GL driver can't draw that many: the frame is drawn at width x
  // height and stretched to fill the window.
  int drawableWidth = 0;
  int drawableHeight = 0;
  float dpiScale = 1.0f;
  bool hasWindow = false;
  // The edges that system bars and display cut-outs cover, in pixels; what is
  // drawn for the player to read or press stays inside them.
  float safeLeft = 0, safeTop = 0, safeRight = 0, safeBottom = 0;
  // Set by the window backend: an SDL_Window* and its GL context.
  void* nativeWindow = nullptr;
  void* glContext = nullptr;

  // Raw window-system events (an SDL_Event*), for layers that need them
  // (the interface toolkit). Called by the window backend as events arrive.
  using EventListener = std::function<void(const void* nativeEvent)>;
  int addEventListener(EventListener l) { return listeners_.subscribe(std::move(l)); }
  void removeEventListener(int id) { listeners_.unsubscribe(id); }
  void dispatchNativeEvent(const void* e) const { listeners_.raise(e); }

 private:
  mutable Signal<const void*> listeners_;
};

}  // namespace moto
