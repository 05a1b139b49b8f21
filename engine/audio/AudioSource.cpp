/*
 * Keeps a source's playback state as flags and a position in frames. Playing, seeking and
 * unpausing touch no device voice; they set restart_ to ask for the voice to start again from
 * position_. The source is removed from the engine on disable, on destroy and in the destructor,
 * each time only while engine_ is set.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/scene/World.h"

namespace moto {

AudioSource::~AudioSource() {
  if (engine_) engine_->remove(this);
}

void AudioSource::reflect(Fields& f) {
  f("clip", clip);
  f("output", output);
  f("mute", mute);
  f("playOnAwake", playOnAwake);
  f("loop", loop);
  f("priority", priority, field::range(0, 256));
  f("volume", volume, field::range(0, 1));
  f("pitch", pitch, field::range(0, kMaxPitch));
  f("spatialBlend", spatialBlend, field::range(0, 1));
  f("minDistance", minDistance, field::range(0.001, 1e6));
  f("maxDistance", maxDistance, field::range(0.001, 1e6));
  f("linearRolloff", linearRolloff);
}

void AudioSource::attachToEngine() {
  if (!engine_) world().get<AudioEngine>().add(this);
}

void AudioSource::onEnable() {
  attachToEngine();
  if (playOnAwake && clip) play();
}

void AudioSource::onDisable() {
  stop();
  if (engine_) engine_->remove(this);
}

void AudioSource::onDestroy() {
  if (engine_) engine_->remove(this);
}

void AudioSource::play() {
  if (!isActiveAndEnabled()) {
    world().log().debug(describe() + ": can't play a disabled audio source");
    return;
  }
  if (!clip) {
    stop();
    return;
  }
  attachToEngine();
  // Held apart from clip, so assigning another clip during playback leaves time() and setTime()
  // measuring the sound that was started.
  playingClip_ = clip;
  playing_ = true;
  paused_ = false;
  position_ = 0;
  fresh_ = true;
  restart_ = true;
}

void AudioSource::stop() {
  playing_ = false;
  paused_ = false;
  fresh_ = false;
  position_ = 0;
}

void AudioSource::pause() {
  if (playing_) paused_ = true;
}

void AudioSource::unPause() {
  if (playing_ && paused_) {
    paused_ = false;
    restart_ = true;
  }
}

float AudioSource::time() const {
  if (!playing_ || !playingClip_) return 0.0f;
  return static_cast<float>(position_ / playingClip_->sampleRate());
}

void AudioSource::setTime(float seconds) {
  // Written as a negated comparison so that NaN is refused along with negative times.
  if (!playing_ || !playingClip_ || !(seconds >= 0)) return;
  double frames = static_cast<double>(playingClip_->frames());
  double at = static_cast<double>(seconds) * playingClip_->sampleRate();
  // A time past the end lands on the last frame: for 44100 frames at 44100 Hz, setTime(2) gives
  // 44099.
  position_ = at < frames ? at : (frames > 1 ? frames - 1 : 0);
  restart_ = true;
}

}  // namespace moto
