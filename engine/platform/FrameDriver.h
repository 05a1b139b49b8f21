#pragma once

namespace moto {

// What a real window adds to the loop (events, presenting a frame). Headless
// runs have none.
class FrameDriver {
 public:
  virtual ~FrameDriver() = default;
  // Before each frame: feed input and window events into the World.
  virtual void beginFrame() = 0;
  // After each frame: show it.
  virtual void endFrame() = 0;
};

}  // namespace moto
