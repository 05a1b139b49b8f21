/*
 * Keeps the sound of one World running frame by frame: a hook on the Audio phase calls step, which
 * places the listener, moves each registered source's playback time and gain on, then shares the
 * voices out. The order matters, because gains depend on the listener's position and the sharing
 * depends on the gains. Time is kept in the source rather than in the voice, so a source without a
 * voice still moves on and can be started later at the right frame. voices_ and each source's
 * voice_ index mirror each other and have to change together.
 */
#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/AssetName.h"
#include "engine/scene/World.h"

namespace moto {

// Shared with the clip loader, which may outlive this engine inside the
// World's asset store.
struct AudioSearchPaths {
  // Guards dirs; mutable so that the const lookups can lock it.
  mutable std::mutex mutex;
  std::vector<std::string> dirs;
  std::string generated;  // the World's generated sounds, searched last

  // Returns a copy, so callers walk the list and touch the disk without holding the lock. The
  // mutex is not recursive, so a caller must not hold it already.
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out = dirs;
    if (!generated.empty()) out.push_back(generated);
    return out;
  }
  // Empty means not found or a refused name. "EngineLoop" and "EngineLoop.wav" find the same file,
  // but the suffix test is case-sensitive, so "A.WAV" looks for "A.WAV.wav". The size test comes
  // first because size() - 4 would wrap round on a shorter name.
  std::string find(const std::string& name) const {
    if (!isAssetName(name)) return {};
    std::string file = name;
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".wav") != 0) file += ".wav";
    for (const std::string& dir : all()) {
      // The error_code overload makes an unreadable folder count as a miss instead of throwing.
      std::error_code ec;
      std::filesystem::path p = std::filesystem::path(dir) / file;
      if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
  }
};

namespace {

// Used both for advancing time and for the voice's pitch, so what is heard keeps pace with
// position_.
float pitchOf(const AudioSource& s) {
  float p = s.pitch;
  if (!(p > 0)) return 0;  // negative and NaN hold the sound still
  return p < AudioSource::kMaxPitch ? p : AudioSource::kMaxPitch;
}

// Gain is 1 up to the minimum distance. With min 1, max 11 and a distance of 6, linear rolloff
// gives 1 - 5/10 = 0.5 and the inverse curve gives 1/6. Past the maximum, linear is silent while
// inverse stays at 1/11. When both distances are equal, the d >= hi test returns before the
// division by zero.
float distanceGain(const AudioSource& s, float d) {
  float lo = s.minDistance > 0.001f ? s.minDistance : 0.001f;
  float hi = s.maxDistance > lo ? s.maxDistance : lo;
  if (!(d > lo)) return 1.0f;
  if (s.linearRolloff) return d >= hi ? 0.0f : 1.0f - (d - lo) / (hi - lo);
  return lo / (d < hi ? d : hi);
}

}  // namespace

AudioEngine::AudioEngine(World& world)
    : world_(world), mixer_(world.get<AudioMixer>()), paths_(std::make_shared<AudioSearchPaths>()),
      backend_(std::make_unique<SilentBackend>()) {
  // Set before any loader shares the paths, so it needs no lock.
  paths_->generated = (std::filesystem::path(world.generatedDir()) / "sounds").string();
  // Captures the shared paths and not this, so it stays valid after the engine is gone. An unknown
  // name gives null, while a file that can't be played throws from load.
  world.assets().registerLoader<AudioClip>([paths = paths_](const std::string& name) -> std::shared_ptr<AudioClip> {
    std::string file = paths->find(name);
    if (file.empty()) return nullptr;
    return AudioClip::load(name, file);
  });
  World* w = &world;
  world.assets().registerLoader<AudioMixer>([w](const std::string& name) -> std::shared_ptr<AudioMixer> {
    if (name != AudioMixer::kAssetName) return nullptr;
    // The World owns its mixer; content holds it without owning it.
    return std::shared_ptr<AudioMixer>(std::shared_ptr<void>(), &w->get<AudioMixer>());
  });
  world.assets().registerLoader<AudioMixerGroup>(
      [w](const std::string& name) { return w->get<AudioMixer>().group(name); });
  hook_ = world.addPhaseHook(Phase::Audio, "AudioEngine", [this] { step(world_.time().unscaledDeltaTime()); });
}

AudioEngine::~AudioEngine() {
  // The hook captures this, so it goes first. The sources outlive the engine here and must not
  // keep a pointer to it or a slot number.
  world_.removePhaseHook(hook_);
  for (AudioSource* s : sources_) {
    s->engine_ = nullptr;
    s->voice_ = -1;
  }
  voices_.clear();
  backend_.reset();
}

// ------------------------------------------------------------------ device

bool AudioEngine::openDevice(const AudioDeviceOptions& options) {
  closeDevice();
  std::string error;
  auto b = openOpenALBackend(options, std::max(maxVoices_, 64), error);
  if (!b) {
    world_.log().info("Sound is off: " + error);
    return false;
  }
  backend_ = std::move(b);
  world_.log().debug("Sound on: " + backend_->name());
  return true;
}

void AudioEngine::closeDevice() {
  if (!backend_->isDevice()) return;
  for (AudioSource*& s : voices_)
    if (s) s->voice_ = -1;
  voices_.clear();
  backend_ = std::make_unique<SilentBackend>();
}

bool AudioEngine::hasDevice() const { return backend_->isDevice(); }
std::string AudioEngine::deviceName() const { return backend_->name(); }

bool AudioEngine::renderLoopback(float* interleavedStereo, int frames) {
  return frames > 0 && backend_->render(interleavedStereo, frames);
}

void AudioEngine::goSilent(const std::string& why) {
  world_.log().info("Sound is off: " + why);
  for (AudioSource*& s : voices_)
    if (s) s->voice_ = -1;
  voices_.clear();
  backend_ = std::make_unique<SilentBackend>();
}

// ------------------------------------------------------------------ voices

void AudioEngine::setMaxVoices(int voices) { maxVoices_ = std::clamp(voices, 1, 255); }

int AudioEngine::voicesInUse() const {
  return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](AudioSource* s) { return s != nullptr; }));
}

// ------------------------------------------------------------------ clips

void AudioEngine::addSearchPath(const std::string& dir) {
  // A folder added twice keeps its first place, and with it its search priority.
  std::lock_guard lock(paths_->mutex);
  if (std::find(paths_->dirs.begin(), paths_->dirs.end(), dir) == paths_->dirs.end()) paths_->dirs.push_back(dir);
}

std::vector<std::string> AudioEngine::searchPaths() const { return paths_->all(); }
std::string AudioEngine::findClipFile(const std::string& name) const { return paths_->find(name); }

// ------------------------------------------------------------------ registration

void AudioEngine::add(AudioSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) return;
  s->engine_ = this;
  // Serials grow with each registration and settle ties when voices are shared out.
  s->serial_ = nextSerial_++;
  sources_.push_back(s);
}

void AudioEngine::remove(AudioSource* s) {
  // Frees the voice while the slot table still knows the source; the lists hold raw pointers, so a
  // source has to be removed before it is destroyed.
  freeVoice(*s);
  std::erase(sources_, s);
  s->engine_ = nullptr;
}

void AudioEngine::add(AudioListener* l) {
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void AudioEngine::remove(AudioListener* l) { std::erase(listeners_, l); }

void AudioEngine::freeVoice(AudioSource& s) {
  if (s.voice_ < 0) return;
  if (static_cast<size_t>(s.voice_) < voices_.size()) {
    backend_->stopVoice(s.voice_);
    voices_[static_cast<size_t>(s.voice_)] = nullptr;
  }
  s.voice_ = -1;
}

// ------------------------------------------------------------------ the frame

void AudioEngine::step(float dt) {
  if (backend_->lost()) goSilent("the sound device went away");
  backend_->beginFrame();
  if (paused_) {
    // Voices are let go; sources keep their time and win voices back afterwards.
    for (AudioSource* s : sources_) freeVoice(*s);
    backend_->endFrame();
    return;
  }
  placeListener();
  // A negative or NaN frame time counts as zero, so positions never run backwards.
  for (AudioSource* s : sources_) advance(*s, dt > 0 ? dt : 0.0);
  assignVoices();
  backend_->endFrame();
}

void AudioEngine::placeListener() {
  // The first enabled listener in registration order wins.
  const Transform* t = nullptr;
  for (AudioListener* l : listeners_)
    if (l->isActiveAndEnabled()) {
      t = &l->transform();
      break;
    }
  if (!t)
    if (GameObject* cam = world_.findWithTag("MainCamera")) t = &cam->transform();
  listenerPosition_ = t ? t->position() : Vector3{};
  listenerRotation_ = t ? t->rotation() : Quaternion{};
  backend_->setListener(listenerPosition_, listenerRotation_);
}

void AudioEngine::advance(AudioSource& s, double dt) {
  if (s.playing_ && s.clip != s.playingClip_) s.stop();  // a new clip stops the old one
  if (!s.playing_) {
    s.gain_ = 0;
    return;
  }
  const double frames = static_cast<double>(s.playingClip_->frames());
  if (s.fresh_) {
    s.fresh_ = false;  // heard from this frame on; its time runs from the next
  } else if (!s.paused_) {
    s.position_ += dt * pitchOf(s) * s.playingClip_->sampleRate();
    if (s.loop && frames > 0) {
      // The remainder keeps the loop in time: position 44150 in a clip of 44100 frames becomes 50,
      // even if a long frame skipped several rounds.
      if (s.position_ >= frames) s.position_ = std::fmod(s.position_, frames);
    } else if (s.position_ >= frames - 0.5) {  // half a sample early: frame times don't add up exactly
      s.stop();
      s.gain_ = 0;
      return;
    }
  }
  s.gain_ = s.paused_ ? 0.0f : audibility(s);
}

float AudioEngine::audibility(const AudioSource& s) const {
  // Written as a negated comparison so that a NaN volume is silent too.
  if (s.mute || !(s.volume > 0)) return 0.0f;
  float g = s.volume < 1 ? s.volume : 1.0f;
  g *= s.output ? s.output->gain() : mixer_.master().gain();
  float blend = s.spatialBlend > 0 ? (s.spatialBlend < 1 ? s.spatialBlend : 1.0f) : 0.0f;
  if (blend > 0) {
    float d = Vector3::distance(s.transform().position(), listenerPosition_);
    // Only the spatial share fades with distance: blend 0.5 at a distance gain of 0.2 gives 0.5 +
    // 0.1 = 0.6.
    g *= (1 - blend) + blend * distanceGain(s, d);
  }
  return g;
}

void AudioEngine::assignVoices() {
  const size_t capacity = static_cast<size_t>(std::min(maxVoices_, backend_->voiceLimit()));
  // Slots beyond a lowered limit are freed before the resize drops them; otherwise their sources
  // would keep indices past the end.
  for (size_t i = capacity; i < voices_.size(); ++i)
    if (voices_[i]) freeVoice(*voices_[i]);
  voices_.resize(capacity, nullptr);

  // Most important first, then loudest; a source that has a voice keeps it
  // against one only a little louder, so near-equals don't swap every frame.
  std::vector<std::pair<float, AudioSource*>> wanted;
  // A held voice at gain 0.5 scores 0.625, so a newcomer at 0.6 of equal priority doesn't displace
  // it. The bonus never outweighs priority, which is compared first, lower numbers winning.
  for (AudioSource* s : sources_)
    if (s->isPlaying() && s->gain_ > 0) wanted.emplace_back(s->gain_ * (s->voice_ >= 0 ? 1.25f : 1.0f), s);
  std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) {
    int pa = std::clamp(a.second->priority, 0, 256), pb = std::clamp(b.second->priority, 0, 256);
    if (pa != pb) return pa < pb;
    if (a.first != b.first) return a.first > b.first;
    return a.second->serial_ < b.second->serial_;
  });
  if (wanted.size() > capacity) wanted.resize(capacity);

  std::vector<AudioSource*> chosen;
  chosen.reserve(wanted.size());
  for (auto& [score, s] : wanted) chosen.push_back(s);
  // Sorted by address only for the binary search; wanted keeps the ranking.
  std::sort(chosen.begin(), chosen.end());
  for (AudioSource* s : voices_)
    if (s && !std::binary_search(chosen.begin(), chosen.end(), s)) freeVoice(*s);

  // Losers are already freed and wanted is no longer than the table, so the search below finds a
  // slot before the end. It never needs to go back, since no slot is freed in this loop.
  size_t freeSlot = 0;
  for (auto& [score, s] : wanted) {
    VoiceParams p;
    p.clip = s->playingClip_;
    p.loop = s->loop;
    p.gain = s->gain_;
    // A source held still at pitch 0 still gives the backend a positive pitch.
    p.pitch = std::max(pitchOf(*s), 0.001f);
    // Stereo clips are never panned; their distance fade is already in the gain.
    p.positioned = s->spatialBlend >= 0.5f && s->playingClip_->channels() == 1;
    p.position = s->transform().position();
    if (s->voice_ < 0) {
      while (voices_[freeSlot]) ++freeSlot;
      s->voice_ = static_cast<int>(freeSlot);
      voices_[freeSlot] = s;
      backend_->startVoice(s->voice_, p, static_cast<size_t>(s->position_));
    } else if (s->restart_) {
      backend_->startVoice(s->voice_, p, static_cast<size_t>(s->position_));
    } else {
      backend_->updateVoice(s->voice_, p);
    }
  }
  // Cleared for voiceless sources too, since winning a voice later starts it at position_ anyway.
  for (AudioSource* s : sources_) s->restart_ = false;
}

}  // namespace moto
