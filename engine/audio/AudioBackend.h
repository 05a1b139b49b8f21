#pragma once
// Internal to engine/audio: what the AudioEngine asks of a sound output. The
// engine decides what plays, where and how loud; a backend only voices it.
#include <memory>
#include <string>

#include "engine/core/Math.h"

namespace moto {

class AudioClip;
struct AudioDeviceOptions;

struct VoiceParams {
  std::shared_ptr<const AudioClip> clip;
  bool loop = false;
  float gain = 1;            // final linear gain: volume, mixer and distance
  float pitch = 1;
  bool positioned = false;   // panned from its direction to the listener
  Vector3 position{};        // world position, engine axes
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::string name() const = 0;
  virtual bool isDevice() const = 0;
  // How many voices it can play at once.
  virtual int voiceLimit() const = 0;
  virtual void beginFrame() {}
  virtual void setListener(const Vector3& position, const Quaternion& rotation) { (void)position, (void)rotation; }
  // (Re)starts voice `slot` at `startFrame` of the clip.
  virtual void startVoice(int slot, const VoiceParams& p, size_t startFrame) { (void)slot, (void)p, (void)startFrame; }
  virtual void updateVoice(int slot, const VoiceParams& p) { (void)slot, (void)p; }
  virtual void stopVoice(int slot) { (void)slot; }
  virtual void endFrame() {}
  // The device went away (unplugged, server gone): the engine goes silent.
  virtual bool lost() { return false; }
  virtual bool render(float* interleavedStereo, int frames) { (void)interleavedStereo, (void)frames; return false; }
};

// Nothing is heard; every call succeeds.
class SilentBackend final : public AudioBackend {
 public:
  std::string name() const override { return "silent"; }
  bool isDevice() const override { return false; }
  int voiceLimit() const override { return 255; }
};

// An OpenAL device with its context and voices, or null with `error` set.
std::unique_ptr<AudioBackend> openOpenALBackend(const AudioDeviceOptions& options, int voices, std::string& error);

}  // namespace moto
