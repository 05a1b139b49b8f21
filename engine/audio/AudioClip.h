#pragma once
// A sound to play: 16-bit PCM, mono or stereo, immutable once made. Clips are
// assets: content names them ("clip": "EngineLoop") and the World's asset store
// loads EngineLoop.wav from the audio engine's search path on first use.
#include <memory>
#include <string>

#include "engine/audio/Wav.h"

namespace moto {

class AudioClip {
 public:
  AudioClip(std::string name, PcmData pcm);
  // Throws WavError naming the file when it can't be played.
  static std::shared_ptr<AudioClip> load(const std::string& name, const std::string& path);

  const std::string& name() const { return name_; }
  int sampleRate() const { return pcm_.sampleRate; }
  int channels() const { return pcm_.channels; }
  size_t frames() const { return pcm_.frames(); }
  // Seconds at pitch 1.
  double length() const { return pcm_.seconds(); }
  const PcmData& pcm() const { return pcm_; }


 private:
  std::string name_;
  PcmData pcm_;
};

}  // namespace moto
