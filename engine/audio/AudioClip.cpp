#include "engine/audio/AudioClip.h"

#include <cassert>

namespace moto {

AudioClip::AudioClip(std::string name, PcmData pcm) : name_(std::move(name)), pcm_(std::move(pcm)) {
  assert((pcm_.channels == 1 || pcm_.channels == 2) && pcm_.sampleRate > 0);
}

std::shared_ptr<AudioClip> AudioClip::load(const std::string& name, const std::string& path) {
  return std::make_shared<AudioClip>(name, readWavFile(path));
}

bool AudioClip::isValidName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  bool partStart = true;
  for (char c : name) {
    if (c == '/') {
      if (partStart) return false;  // empty part
      partStart = true;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' ';
    if (!ok || (partStart && c == '.')) return false;
    partStart = false;
  }
  return !partStart;
}

}  // namespace moto
