#pragma once
// The clock of one World. Game time advances by the frame time times the time
// scale; real time advances by the unscaled frame time whatever the scale is.
// During a fixed step, deltaTime() is the fixed step length.
#include <cstdint>

namespace moto {

class Time {
 public:
  float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  float timeScale() const { return timeScale_; }
  // Seconds of game time since the World started (fixed-step time during a fixed step).
  double time() const { return inFixedStep_ ? fixedTime_ : time_; }
  double fixedTime() const { return fixedTime_; }
  // Game time at the start of this frame, also during fixed steps.
  double frameTime() const { return time_; }
  // Seconds of real (unscaled) time since the World started.
  double unscaledTime() const { return unscaledTime_; }
  double realtimeSinceStartup() const { return unscaledTime_; }
  int64_t frameCount() const { return frameCount_; }
  bool inFixedStep() const { return inFixedStep_; }
  // The longest frame the game clock accepts; a longer stall is cut to this so
  // the fixed steps owed stay bounded.
  float maximumDeltaTime() const { return maximumDeltaTime_; }

  void setFixedDeltaTime(float s) { fixedDeltaTime_ = s > 0.0001f ? s : 0.0001f; }
  void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  void setMaximumDeltaTime(float s) { maximumDeltaTime_ = s; }

  // Driven by the World's frame loop.
  void beginFrame(float unscaledDt) {
    if (unscaledDt < 0) unscaledDt = 0;
    unscaledDeltaTime_ = unscaledDt;
    float clamped = unscaledDt > maximumDeltaTime_ ? maximumDeltaTime_ : unscaledDt;
    deltaTime_ = clamped * timeScale_;
    time_ += deltaTime_;
    unscaledTime_ += unscaledDt;
    ++frameCount_;
  }
  void beginFixedStep() { inFixedStep_ = true; fixedTime_ += fixedDeltaTime_; }
  void endFixedStep() { inFixedStep_ = false; }

 private:
  float deltaTime_ = 0;
  float unscaledDeltaTime_ = 0;
  float fixedDeltaTime_ = 0.02f;
  float timeScale_ = 1;
  float maximumDeltaTime_ = 1.0f / 3.0f;
  double time_ = 0;
  double fixedTime_ = 0;
  double unscaledTime_ = 0;
  int64_t frameCount_ = 0;
  bool inFixedStep_ = false;
};

}  // namespace moto
