// Sound output through OpenAL Soft. Each World opens its own device and
// context; the context is made current (per thread where the library allows
// it) before every batch of calls, so several Worlds can sound side by side.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioEngine.h"

namespace moto {

namespace {

// Engine axes are left-handed (z forward); OpenAL's are right-handed with the
// listener looking down -z. Mirroring z keeps right as right and up as up.
void toAl(const Vector3& v, ALfloat* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

// Owns one device, one context and a fixed set of AL sources; a voice slot is an index into
// sources_. Clips are uploaded once into buffers_ and shared by the voices that play them.
// startVoice(), updateVoice() and setListener() expect the context to be current already, which
// beginFrame() sees to.
class OpenALBackend final : public AudioBackend {
 public:
  ~OpenALBackend() override {
    // Also runs after a failed open(), when there may be a device without a context, or neither.
    if (!context_) {
      if (device_) alcCloseDevice(device_);
      return;
    }
    makeCurrent();
    // Sources are stopped and detached first because OpenAL refuses to delete a buffer that is
    // still attached to a source.
    for (ALuint s : sources_) {
      alSourceStop(s);
      alSourcei(s, AL_BUFFER, 0);
    }
    if (!sources_.empty()) alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    for (auto& [k, b] : buffers_) alDeleteBuffers(1, &b.id);
    // The context is released both as the thread's and as the process-wide current one before it
    // is destroyed, and the device is closed last because the context belongs to it.
    if (setThreadContext_) setThreadContext_(nullptr);
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  // On failure the reason goes into error and whatever was opened stays in the members for the
  // destructor to close.
  bool open(const AudioDeviceOptions& o, int voices, std::string& error) {
    loopback_ = o.loopback;
    std::vector<ALCint> attrs;
    if (o.loopback) {
      if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return fail(error, "OpenAL has no loopback devices");
      auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
      auto supported =
          reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
      render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
      if (!openLoopback || !supported || !render_) return fail(error, "OpenAL has no loopback devices");
      device_ = openLoopback(nullptr);
      if (!device_) return fail(error, "can't open an OpenAL loopback device");
      // Asked before the context is created, so an unsupported rate is reported by name rather
      // than as a refused context.
      if (!supported(device_, o.sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
        return fail(error, "the loopback device can't mix stereo floats at " + std::to_string(o.sampleRate) + " Hz");
      // A loopback device has no hardware to take a format from, so channels, sample type and rate
      // must all be given here.
      attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, o.sampleRate};
    } else {
      device_ = alcOpenDevice(o.device.empty() ? nullptr : o.device.c_str());
      if (!device_)
        return fail(error, o.device.empty() ? "no sound device could be opened" : "can't open the sound device '" + o.device + "'");
    }
    // The final 0 ends the attribute list, so this has to be the last insertion. The source count
    // is only a request; the loop below finds out how many can really be made.
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, voices, 0});
    context_ = alcCreateContext(device_, attrs.data());
    if (!context_) {
      alcCloseDevice(device_);
      // Cleared so the destructor doesn't close the device a second time.
      device_ = nullptr;
      return fail(error, "the sound device refused a context");
    }
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
      setThreadContext_ = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
    canCheckConnection_ = alcIsExtensionPresent(device_, "ALC_EXT_disconnect");
    makeCurrent();
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
      defer_ = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
      process_ = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    }
    // The engine attenuates by distance itself (so it can rank voices by what
    // is heard); OpenAL only pans.
    alDistanceModel(AL_NONE);
    // With a factor of zero, movement never bends the pitch; only AL_PITCH sets it.
    alDopplerFactor(0.0f);
    // Drops any earlier error, which would otherwise make the first check in the loop fail.
    alGetError();
    // Sources are generated one at a time so that a device with fewer than requested still gives
    // what it has: asked for 32 with room for 16, the loop breaks at the 17th and voiceLimit()
    // returns 16.
    for (int i = 0; i < voices; ++i) {
      ALuint s = 0;
      alGenSources(1, &s);
      if (alGetError() != AL_NO_ERROR) break;
      // AL_MAX_GAIN starts at 1 and would cut off any boost; 10 is the linear gain of +20 dB.
      alSourcef(s, AL_MAX_GAIN, 10.0f);  // the mixer allows +20 dB
      sources_.push_back(s);
    }
    if (sources_.empty()) return fail(error, "the sound device has no voices");
    voiceClips_.resize(sources_.size());
    const ALCchar* n = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    name_ = std::string(o.loopback ? "OpenAL loopback: " : "OpenAL: ") + (n ? n : "?");
    return true;
  }

  std::string name() const override { return name_; }
  bool isDevice() const override { return true; }
  int voiceLimit() const override { return static_cast<int>(sources_.size()); }

  void beginFrame() override {
    makeCurrent();
    // Where deferral is available, changes made from here on are held back and take effect
    // together when endFrame() calls process_.
    if (defer_) defer_();
  }

  void setListener(const Vector3& position, const Quaternion& rotation) override {
    // OpenAL takes the orientation as six floats, the forward vector followed by the up vector.
    ALfloat p[3], o[6];
    toAl(position, p);
    toAl(rotation * Vector3::forward(), o);
    toAl(rotation * Vector3::up(), o + 3);
    alListenerfv(AL_POSITION, p);
    alListenerfv(AL_ORIENTATION, o);
  }

  void startVoice(int slot, const VoiceParams& p, size_t startFrame) override {
    ALuint s = sources_[static_cast<size_t>(slot)];
    // Stopped first because OpenAL rejects a new buffer on a playing or paused source. If the
    // upload then fails, the slot stays silent and keeps its former buffer together with the clip
    // reference that protects it.
    alSourceStop(s);
    ALuint buffer = bufferFor(p.clip);
    if (!buffer) return;
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    // Holding the clip keeps its weak reference in buffers_ from expiring, so sweepBuffers()
    // leaves the buffer alone while this source uses it.
    voiceClips_[static_cast<size_t>(slot)] = p.clip;
    apply(s, p);
    size_t frames = p.clip->frames();
    // An offset at or beyond the end is invalid to OpenAL, so such a start falls back to the
    // beginning.
    alSourcei(s, AL_SAMPLE_OFFSET, static_cast<ALint>(startFrame < frames ? startFrame : 0));
    alSourcePlay(s);
  }

  void updateVoice(int slot, const VoiceParams& p) override { apply(sources_[static_cast<size_t>(slot)], p); }

  void stopVoice(int slot) override {
    // Makes the context current itself, so a voice can be stopped outside beginFrame() and
    // endFrame().
    makeCurrent();
    ALuint s = sources_[static_cast<size_t>(slot)];
    alSourceStop(s);
    // The buffer is detached before the clip is let go: once the clip expires, the sweep wants to
    // delete the buffer, and that fails while a source still has it.
    alSourcei(s, AL_BUFFER, 0);
    voiceClips_[static_cast<size_t>(slot)].reset();
  }

  void endFrame() override {
    if (process_) process_();
    // Sweeping and polling the device every 60th frame, about once a second at 60 frames per
    // second, keeps their cost out of the other frames.
    if (++frames_ % 60 == 0) {
      sweepBuffers();
      if (canCheckConnection_ && !loopback_) {
        // Starts as connected, so a query that writes nothing isn't taken for a lost device. Once
        // lost_ is set it stays set.
        ALCint connected = 1;
        alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
        if (!connected) lost_ = true;
      }
    }
    alGetError();  // nothing useful to do with a stale error; don't let it linger
  }

  bool lost() override { return lost_; }

  bool render(float* out, int frames) override {
    if (!loopback_ || !render_) return false;
    makeCurrent();
    // The context was created as stereo floats, so out must have room for 2 * frames values.
    render_(device_, out, frames);
    return true;
  }

 private:
  bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
  }

  void makeCurrent() {
    // The per-thread call overrides the process-wide context for this thread alone. Without it,
    // the shared context is switched, and only if another one is current.
    if (setThreadContext_) setThreadContext_(context_);
    else if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
  }

  void apply(ALuint s, const VoiceParams& p) {
    alSourcef(s, AL_GAIN, p.gain);
    alSourcef(s, AL_PITCH, p.pitch);
    alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    // Slots are reused, so both branches set the relative flag and the position; otherwise a 2D
    // sound could inherit the place of the 3D sound before it.
    if (p.positioned) {
      ALfloat pos[3];
      toAl(p.position, pos);
      alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
      alSourcefv(s, AL_POSITION, pos);
    } else {
      // Relative to the listener at offset zero, the sound stays centred however the listener
      // moves or turns.
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(s, AL_POSITION, 0, 0, 0);
    }
  }

  ALuint bufferFor(const std::shared_ptr<const AudioClip>& clip) {
    // The key is a bare address, which a new clip may get after an old one is freed; the weak
    // reference tells the two apart. Returns 0 when the upload fails, and nothing is cached then,
    // so a later start tries again.
    auto it = buffers_.find(clip.get());
    if (it != buffers_.end() && !it->second.clip.expired()) return it->second.id;
    if (it != buffers_.end()) {  // a dead clip's address reused
      alDeleteBuffers(1, &it->second.id);
      buffers_.erase(it);
    }
    const PcmData& pcm = clip->pcm();
    ALuint id = 0;
    // Clears older errors so that the check after the upload speaks for these two calls only.
    alGetError();
    alGenBuffers(1, &id);
    alBufferData(id, pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.samples.data(),
                 static_cast<ALsizei>(pcm.samples.size() * sizeof(int16_t)), pcm.sampleRate);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &id);
      return 0;
    }
    buffers_[clip.get()] = {clip, id};
    return id;
  }

  // Buffers of clips nobody holds any more (voices hold theirs).
  void sweepBuffers() {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
      if (it->second.clip.expired()) {
        alDeleteBuffers(1, &it->second.id);
        it = buffers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  struct Buffer {
    // Weak, so that the cache by itself never keeps a clip's samples in memory.
    std::weak_ptr<const AudioClip> clip;
    ALuint id = 0;
  };

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  bool loopback_ = false;
  bool canCheckConnection_ = false;
  bool lost_ = false;
  std::string name_;
  PFNALCSETTHREADCONTEXTPROC setThreadContext_ = nullptr;
  LPALDEFERUPDATESSOFT defer_ = nullptr;
  LPALPROCESSUPDATESSOFT process_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  std::vector<ALuint> sources_;
  // Runs parallel to sources_: entry i is the clip whose buffer source i holds, or null.
  std::vector<std::shared_ptr<const AudioClip>> voiceClips_;
  std::map<const AudioClip*, Buffer> buffers_;
  long long frames_ = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> openOpenALBackend(const AudioDeviceOptions& options, int voices, std::string& error) {
  auto b = std::make_unique<OpenALBackend>();
  if (!b->open(options, voices, error)) return nullptr;  // closes whatever was half open
  return b;
}

}  // namespace moto
