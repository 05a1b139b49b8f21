#pragma once
// Plays a clip, in 2D or placed in the world, through a mixer group.
//
// Playback state and time are kept here and advanced once per frame by the
// World's AudioEngine (in real, unscaled time), whether or not a sound device
// is open: a non-looping source stops playing after its clip's length at its
// pitch, so game logic behaves the same headless and with sound.
#include <cstdint>
#include <memory>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto {

class AudioClip;
class AudioMixerGroup;
class AudioEngine;

class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  std::shared_ptr<AudioMixerGroup> output;  // null: the mixer's Master group
  bool mute = false;
  bool playOnAwake = true;  // plays each time the source becomes enabled
  bool loop = false;
  int priority = 128;       // 0 most important .. 256 least: who keeps a voice when too many play
  float volume = 1.0f;      // 0..1
  float pitch = 1.0f;       // playback rate: 2 is an octave up and twice as fast (0..10)
  float spatialBlend = 0.0f;  // 0: heard the same everywhere; 1: placed at this object, fading with distance
  float minDistance = 1.0f;   // within it a 3D sound is at full volume
  float maxDistance = 500.0f; // beyond it a 3D sound fades no further
  bool linearRolloff = false; // fade linearly to silence at maxDistance instead of as minDistance / distance

  static constexpr float kMaxPitch = 10.0f;

  ~AudioSource() override;
  void reflect(Fields& f) override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  // From the start of the clip (again, if it was playing). Ignored, with a
  // debug line, on a disabled source; does nothing without a clip.
  void play();
  // Stops and rewinds.
  void stop();
  void pause();
  void unPause();
  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return playing_ && paused_; }
  // Seconds into the clip.
  float time() const;
  void setTime(float seconds);

  // Whether it is heard through one of the device's voices right now; a
  // playing source without one is virtual: it keeps time but is not heard.
  bool hasVoice() const { return voice_ >= 0; }
  // The linear gain it is heard with (volume, mute, mixer group and distance
  // to the listener), as of the last frame; 0 when not playing.
  float audibleGain() const { return gain_; }

 private:
  friend class AudioEngine;
  void attachToEngine();

  AudioEngine* engine_ = nullptr;
  std::shared_ptr<AudioClip> playingClip_;
  double position_ = 0;  // frames into playingClip_
  bool playing_ = false;
  bool paused_ = false;
  bool fresh_ = false;    // started this frame: time runs from the next frame
  bool restart_ = false;  // its voice must start again from position_
  int voice_ = -1;
  float gain_ = 0;
  uint64_t serial_ = 0;   // registration order, for stable voice choices
};

}  // namespace moto
