/*
 * Builds clips from PCM data moved into them; load() reads that data from a WAV file and lets read
 * errors through.
 */
#include "engine/audio/AudioClip.h"

#include <cassert>

namespace moto {

AudioClip::AudioClip(std::string name, PcmData pcm) : name_(std::move(name)), pcm_(std::move(pcm)) {
  assert((pcm_.channels == 1 || pcm_.channels == 2) && pcm_.sampleRate > 0);
}

std::shared_ptr<AudioClip> AudioClip::load(const std::string& name, const std::string& path) {
  return std::make_shared<AudioClip>(name, readWavFile(path));
}

}  // namespace moto
