#pragma once
// The sound of one World (world.get<AudioEngine>()): keeps every enabled
// AudioSource's playback state and time, places the listener, mixes through
// the World's AudioMixer and, when a device is open, plays through OpenAL.
//
// Without a device (the default, and every headless run) it is silent but
// complete: sources play, loop, end and take voices exactly as they would be
// heard. openDevice() turns sound on; when no device can be opened it logs one
// line and stays silent.
//
// Clips load through world.assets(): "EngineLoop" is EngineLoop.wav in the
// first search path that has it (the paths added here, then the sounds/ folder
// of the World's generated content: what the build synthesised, or the
// installed game's sounds).
//
// Once per frame, in the Render phase (after cameras moved in late update),
// it advances sources by the unscaled frame time, places the listener, and
// gives the device's voices to the most important and loudest sources; the
// rest are virtual until they are among the loudest again.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace moto {

class World;
class AudioSource;
class AudioListener;
class AudioMixer;
class AudioBackend;
struct AudioSearchPaths;

struct AudioDeviceOptions {
  std::string device;     // empty: the system's default output
  bool loopback = false;  // no output: renderLoopback() mixes on demand (tests, capture)
  int sampleRate = 44100; // loopback only
};

class AudioEngine {
 public:
  static constexpr int kDefaultVoices = 32;

  explicit AudioEngine(World& world);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // --- device ---
  bool openDevice(const AudioDeviceOptions& options = {});
  void closeDevice();
  bool hasDevice() const;
  // "silent", or the OpenAL device's name.
  std::string deviceName() const;
  // Loopback devices only: mixes `frames` stereo frames of what plays now.
  bool renderLoopback(float* interleavedStereo, int frames);

  // --- voices ---
  void setMaxVoices(int voices);  // 1..255
  int maxVoices() const { return maxVoices_; }
  int voicesInUse() const;

  // --- clips ---
  void addSearchPath(const std::string& dir);
  std::vector<std::string> searchPaths() const;
  // The file a clip name loads from, or empty when no search path has it
  // (or the name could leave the sound folders).
  std::string findClipFile(const std::string& name) const;

  // --- listener, as of the last frame ---
  Vector3 listenerPosition() const { return listenerPosition_; }
  Quaternion listenerRotation() const { return listenerRotation_; }

  AudioMixer& mixer() { return mixer_; }

  // Sources and listeners report themselves while enabled.
  void add(AudioSource* source);
  void remove(AudioSource* source);
  void add(AudioListener* listener);
  void remove(AudioListener* listener);

  // Pauses every sound, keeping each source's place; they go on from there
  // when unpaused (a full-screen ad, say, holds the game's sound).
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }

  // One frame's work; the Render hook calls it.
  void step(float dt);

 private:
  void placeListener();
  void advance(AudioSource& s, double dt);
  float audibility(const AudioSource& s) const;
  void assignVoices();
  void freeVoice(AudioSource& s);
  void goSilent(const std::string& why);

  World& world_;
  AudioMixer& mixer_;
  std::shared_ptr<AudioSearchPaths> paths_;
  std::unique_ptr<AudioBackend> backend_;
  std::vector<AudioSource*> sources_;
  std::vector<AudioListener*> listeners_;
  std::vector<AudioSource*> voices_;  // slot -> source holding it
  Vector3 listenerPosition_{};
  Quaternion listenerRotation_{};
  int maxVoices_ = kDefaultVoices;
  uint64_t nextSerial_ = 1;
  int hook_ = 0;
  bool paused_ = false;
};

}  // namespace moto
