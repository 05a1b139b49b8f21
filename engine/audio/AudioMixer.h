#pragma once
// The World's mixer: a tree of groups, each with a volume in decibels, and
// named float parameters exposed to game code.
//
// Units: volumes are decibels of attenuation, 0 dB is full volume, -80 dB and
// below is silence, and at most +20 dB of boost is applied (values beyond are
// stored but heard as +20). The exposed parameter "Volume" is the volume of the
// "Master" group, so a settings slider from -80 to 0 maps straight onto it.
//
// Sources route to a group through their `output` field (content: "output":
// "Master"); content that needs the mixer itself names it "Main".
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace moto {

class AudioMixerGroup {
 public:
  AudioMixerGroup(std::string name, std::shared_ptr<AudioMixerGroup> parent)
      : name_(std::move(name)), parent_(std::move(parent)) {}
  const std::string& name() const { return name_; }
  AudioMixerGroup* parent() const { return parent_.get(); }
  float volumeDb() const { return volumeDb_; }
  void setVolumeDb(float db) { volumeDb_ = db; }
  // Linear gain of this group with every group above it.
  float gain() const;

 private:
  std::string name_;
  std::shared_ptr<AudioMixerGroup> parent_;
  float volumeDb_ = 0;
};

class AudioMixer {
 public:
  static constexpr float kSilentDb = -80.0f;
  static constexpr float kMaxBoostDb = 20.0f;
  static constexpr const char* kAssetName = "Main";

  AudioMixer();

  AudioMixerGroup& master() { return *groups_.front(); }
  // The group of that name, or null.
  std::shared_ptr<AudioMixerGroup> group(const std::string& name) const;
  // Adds a group under `parent` (Master by default); returns the existing one
  // when the name is taken, null when the parent doesn't exist.
  std::shared_ptr<AudioMixerGroup> addGroup(const std::string& name, const std::string& parent = "Master");

  // Exposes a group's volume (dB) as a parameter; false when the group doesn't
  // exist. "Volume" is exposed from the start as Master's volume.
  bool exposeVolume(const std::string& parameter, const std::string& groupName);
  // Sets an exposed parameter to the value as given (no scaling, no clamping;
  // hearing is limited to -80..+20 dB). False, changing nothing, when no such
  // parameter is exposed or the value is not a number.
  bool setFloat(const std::string& parameter, float value);
  // The parameter's current value; false (value untouched) when not exposed.
  bool getFloat(const std::string& parameter, float& value) const;
  // Back to 0 dB.
  bool clearFloat(const std::string& parameter);
  std::vector<std::string> exposedParameters() const;

  // Decibels to a linear gain: 0 at -80 dB and below, at most +20 dB.
  static float dbToGain(float db);

 private:
  std::vector<std::shared_ptr<AudioMixerGroup>> groups_;  // Master first
  std::map<std::string, std::shared_ptr<AudioMixerGroup>> exposed_;
};

}  // namespace moto
