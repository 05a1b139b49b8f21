/*
 * Holds a tree of volume groups rooted at Master and turns their decibels into linear gain.
 * Exposed parameters point at the same group objects as the tree, so a value set through
 * setFloat() is what the next gain() call reads. addGroup() needs an existing parent, so every
 * chain it builds ends at Master and can't loop.
 */
#include "engine/audio/AudioMixer.h"

#include <cmath>

namespace moto {

float AudioMixerGroup::gain() const {
  float g = AudioMixer::dbToGain(volumeDb_);
  // Gains multiply where decibels would add: a group at -20 dB under a Master at -20 dB gives 0.1
  // * 0.1 = 0.01. The walk stops at zero because no louder parent can bring a silent group back.
  for (const AudioMixerGroup* p = parent_.get(); p && g > 0; p = p->parent()) g *= AudioMixer::dbToGain(p->volumeDb());
  return g;
}

AudioMixer::AudioMixer() {
  groups_.push_back(std::make_shared<AudioMixerGroup>("Master", nullptr));
  exposed_["Volume"] = groups_.front();
}

std::shared_ptr<AudioMixerGroup> AudioMixer::group(const std::string& name) const {
  for (auto& g : groups_)
    if (g->name() == name) return g;
  return nullptr;
}

std::shared_ptr<AudioMixerGroup> AudioMixer::addGroup(const std::string& name, const std::string& parent) {
  if (auto existing = group(name)) return existing;
  auto p = group(parent);
  if (!p) return nullptr;
  groups_.push_back(std::make_shared<AudioMixerGroup>(name, p));
  return groups_.back();
}

bool AudioMixer::exposeVolume(const std::string& parameter, const std::string& groupName) {
  auto g = group(groupName);
  if (!g) return false;
  exposed_[parameter] = g;
  return true;
}

bool AudioMixer::setFloat(const std::string& parameter, float value) {
  auto it = exposed_.find(parameter);
  if (it == exposed_.end() || std::isnan(value)) return false;
  it->second->setVolumeDb(value);
  return true;
}

bool AudioMixer::getFloat(const std::string& parameter, float& value) const {
  auto it = exposed_.find(parameter);
  if (it == exposed_.end()) return false;
  value = it->second->volumeDb();
  return true;
}

bool AudioMixer::clearFloat(const std::string& parameter) { return setFloat(parameter, 0.0f); }

std::vector<std::string> AudioMixer::exposedParameters() const {
  std::vector<std::string> out;
  for (auto& [k, v] : exposed_) out.push_back(k);
  return out;
}

float AudioMixer::dbToGain(float db) {
  if (!(db > kSilentDb)) return 0.0f;  // also NaN
  if (db > kMaxBoostDb) db = kMaxBoostDb;
  return std::pow(10.0f, db / 20.0f);
}

}  // namespace moto
