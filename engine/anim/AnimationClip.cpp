/*
 * Reads animation clips from JSON, writes them back and samples their tracks at a given time.
 * loadFromContent opens the file and hands its text to fromJson, which checks each value before
 * storing it and turns Euler degrees into quaternions. For playback, clipTime maps a running time
 * into the clip, and the two sample methods use findKey to pick a pair of keys to blend. That
 * search relies on times being in ascending order, which fromJson enforces; tracks filled in by
 * other code must keep to it too.
 */
#include "engine/anim/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/core/AssetName.h"

namespace moto {

namespace {

// Index of the key at or before t and the blend towards the next one.
void findKey(const std::vector<float>& times, float t, size_t& i, float& f) {
  // Also covers an empty list, giving index 0, so the caller has to check that it has a key there.
  if (times.size() < 2 || t <= times.front()) { i = 0; f = 0; return; }
  if (t >= times.back()) { i = times.size() - 1; f = 0; return; }
  // upper_bound finds the first key later than t; the returns above ensure it is neither the first
  // key nor past the end. With times 0, 0.6, 1.2 and t = 0.9 it finds index 2, so i = 1 and f =
  // 0.3 / 0.6 = 0.5. Where two keys share a time, the later one wins at that time, which makes a
  // jump.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  i = static_cast<size_t>(it - times.begin()) - 1;
  float span = times[i + 1] - times[i];
  f = span > 0 ? (t - times[i]) / span : 0;
}

// Bounds of what a clip may hold: seconds, metres and degrees.
constexpr double kMaxSeconds = 3600, kMaxOffset = 1e4, kMaxDegrees = 1e4;

// %g keeps the messages short: 3600, where std::to_string would give 3600.000000.
std::string bound(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A number within [lo, hi]; checked as a double, before the conversion to
// float, which would be undefined for one no float holds.
float readNumber(const nlohmann::json& j, double lo, double hi, const std::string& where) {
  // The negated test also refuses a NaN, for which both comparisons are false.
  if (!j.is_number() || !(j.get<double>() >= lo && j.get<double>() <= hi))
    throw std::runtime_error(where + ": expected a number from " + bound(lo) + " to " + bound(hi));
  return static_cast<float>(j.get<double>());
}

Vector3 readVec(const nlohmann::json& j, double limit, const std::string& where) {
  if (!j.is_array() || j.size() != 3) throw std::runtime_error(where + ": expected three numbers");
  return {readNumber(j[0], -limit, limit, where), readNumber(j[1], -limit, limit, where),
          readNumber(j[2], -limit, limit, where)};
}

}  // namespace

// Without rotation keys the result is identity, which looks like a real key; check
// rotations.empty() to tell them apart.
Quaternion AnimationTrack::sampleRotation(float t) const {
  if (rotations.empty()) return Quaternion::identity();
  size_t i;
  float f;
  findKey(times, t, i, f);
  // Returns the key itself when there is nothing to blend with; the min keeps the index in range
  // if the list is shorter than times.
  if (f <= 0 || i + 1 >= rotations.size()) return rotations[std::min(i, rotations.size() - 1)];
  return Quaternion::lerp(rotations[i], rotations[i + 1], f);
}

Vector3 AnimationTrack::samplePosition(float t) const {
  if (positions.empty()) return {};
  size_t i;
  float f;
  findKey(times, t, i, f);
  if (f <= 0 || i + 1 >= positions.size()) return positions[std::min(i, positions.size() - 1)];
  return Vector3::lerp(positions[i], positions[i + 1], f);
}

float AnimationClip::clipTime(float seconds) const {
  // Also keeps fmod from dividing by zero, which would give NaN.
  if (length <= 0) return 0;
  if (!loop) return std::clamp(seconds, 0.0f, length);
  // fmod keeps the sign of its input, so negative times are shifted up: with length 1.2, -0.3
  // becomes 0.9. A time of exactly 1.2 wraps to 0.
  float t = std::fmod(seconds, length);
  return t < 0 ? t + length : t;
}

// Fields left out keep the class defaults: length 1, looping, no tracks.
std::shared_ptr<AnimationClip> AnimationClip::fromJson(const std::string& text, const std::string& name) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("expected an object of fields");
  auto c = std::make_shared<AnimationClip>();
  c->name = name;
  for (auto& [key, v] : j.items()) {
    // Keys that start with // serve as comments, since JSON has none.
    if (key.rfind("//", 0) == 0) continue;
    if (key == "length") {
      if (!v.is_number() || !(v.get<double>() > 0 && v.get<double>() <= kMaxSeconds))
        throw std::runtime_error("field 'length': expected a number of seconds above 0 and up to " + bound(kMaxSeconds));
      c->length = static_cast<float>(v.get<double>());
    } else if (key == "loop") {
      if (!v.is_boolean()) throw std::runtime_error("field 'loop': expected true or false");
      c->loop = v.get<bool>();
    } else if (key == "tracks") {
      if (!v.is_array()) throw std::runtime_error("field 'tracks': expected a list");
      for (size_t n = 0; n < v.size(); ++n) {
        const auto& tj = v[n];
        std::string where = "track " + std::to_string(n);
        if (!tj.is_object() || !tj.contains("path") || !tj["path"].is_string() || tj["path"].get<std::string>().empty())
          throw std::runtime_error(where + ": needs a \"path\"");
        AnimationTrack t;
        t.path = tj["path"].get<std::string>();
        where += " ('" + t.path + "')";
        if (!tj.contains("times") || !tj["times"].is_array() || tj["times"].empty())
          throw std::runtime_error(where + ": needs a list of \"times\"");
        // Times are read ahead of the other fields, whatever their order in the object, because
        // the lists below are checked against their count. Equal neighbours are allowed.
        for (auto& e : tj["times"]) {
          float tm = readNumber(e, 0, kMaxSeconds, where + ": field 'times'");
          if (!t.times.empty() && tm < t.times.back()) throw std::runtime_error(where + ": times must not go back");
          t.times.push_back(tm);
        }
        for (auto& [tk, tv] : tj.items()) {
          if (tk == "path" || tk == "times" || tk.rfind("//", 0) == 0) continue;
          if (tk != "rotations" && tk != "positions") throw std::runtime_error(where + ": field '" + tk + "': unknown key");
          if (!tv.is_array() || tv.size() != t.times.size())
            throw std::runtime_error(where + ": '" + tk + "' needs one entry per time");
          for (auto& e : tv) {
            const bool rotation = tk == "rotations";
            Vector3 a = readVec(e, rotation ? kMaxDegrees : kMaxOffset, where + ": field '" + tk + "'");
            if (rotation) t.rotations.push_back(Quaternion::euler(a));
            else t.positions.push_back(a);
          }
        }
        if (t.rotations.empty() && t.positions.empty()) throw std::runtime_error(where + ": has neither rotations nor positions");
        c->tracks.push_back(std::move(t));
      }
    } else {
      // Unknown keys fail, so a misspelt field is reported instead of silently leaving its
      // default.
      throw std::runtime_error("field '" + key + "': unknown key");
    }
  }
  return c;
}

// The name is not written, as fromJson takes it as an argument. Angles and positions are rounded
// to four decimals, times are not.
std::string AnimationClip::toJson() const {
  nlohmann::json j;
  j["length"] = length;
  j["loop"] = loop;
  j["tracks"] = nlohmann::json::array();
  auto round = [](float v) { return std::round(v * 10000.0f) / 10000.0f; };
  for (const auto& t : tracks) {
    nlohmann::json tj;
    tj["path"] = t.path;
    tj["times"] = t.times;
    if (!t.rotations.empty()) {
      auto& r = tj["rotations"] = nlohmann::json::array();
      for (const auto& q : t.rotations) {
        Vector3 e = q.eulerAngles();
        // Angles above 180 are written as their negative equivalent: 350 becomes -10.
        auto wrap = [&](float a) { return round(a > 180 ? a - 360 : a); };
        r.push_back({wrap(e.x), wrap(e.y), wrap(e.z)});
      }
    }
    if (!t.positions.empty()) {
      auto& p = tj["positions"] = nlohmann::json::array();
      for (const auto& v : t.positions) p.push_back({round(v.x), round(v.y), round(v.z)});
    }
    j["tracks"].push_back(tj);
  }
  return j.dump(1);
}

std::shared_ptr<AnimationClip> AnimationClip::loadFromContent(const std::string& contentDir, const std::string& name) {
  // The name becomes part of a path, so it is checked before any file is opened.
  if (!isAssetName(name))
    throw std::runtime_error("'" + name + "' is not a plain asset name (letters, digits, _ - . and spaces)");
  std::ifstream in(contentDir + "/anim/clips/" + name + ".json");
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return fromJson(ss.str(), name);
  } catch (const std::exception& e) {
    // Adds the file to the message, since fromJson knows only the text.
    throw std::runtime_error("anim/clips/" + name + ".json: " + e.what());
  }
}

}  // namespace moto
