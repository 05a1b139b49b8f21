#pragma once
// Small helpers shared by the audio tests.
#include <cmath>
#include <memory>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioSource.h"
#include "engine/scene/World.h"

namespace moto::test {

// A clip of `seconds` at `rate` frames per second holding a sine of `hz`.
inline std::shared_ptr<AudioClip> sineClip(double seconds, int rate = 1000, double hz = 0, int channels = 1) {
  PcmData pcm;
  pcm.sampleRate = rate;
  pcm.channels = channels;
  size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm.samples.push_back(toPcm16(hz > 0 ? 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * hz * i / rate)) : 0.25f));
  return std::make_shared<AudioClip>("Test", std::move(pcm));
}

inline WorldOptions quiet() {
  WorldOptions o;
  o.consoleLog = false;
  return o;
}

// A source on a new object, not yet playing.
inline AudioSource* makeSource(World& w, std::shared_ptr<AudioClip> clip, const std::string& name = "Speaker") {
  GameObject* g = w.createObject(name);
  auto* s = g->addComponent<AudioSource>();
  s->clip = std::move(clip);
  return s;
}

}  // namespace moto::test
