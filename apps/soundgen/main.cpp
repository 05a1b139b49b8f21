// soundgen: synthesises the game's sounds from their recipes into WAV files.
// The build runs it (see CMakeLists.txt); nothing is recorded or downloaded.
//
//   soundgen --recipes content/sounds/sounds.json --out DIR [--only NAME]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/soundgen/Synth.h"
#include "engine/audio/Wav.h"

namespace {

// Returns 2, so a bad command line can be told from a failed run, which exits with 1.
int usage() {
  std::fputs("usage: soundgen --recipes FILE --out DIR [--only NAME]\n", stderr);
  return 2;
}

// Output names become file names: keep them plain.
bool plainName(const std::string& s) {
  if (s.empty() || s.size() > 100) return false;
  // The allowed ranges are spelled out in ASCII, so the locale has no say. Leaving out '.', '/'
  // and '\' means a name can't step out of the output folder.
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string recipesPath, outDir, only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that comes last has no value to take, so it falls through to the usage message, as
    // an unknown word does. A repeated option keeps its last value.
    if ((a == "--recipes" || a == "--out" || a == "--only") && i + 1 < argc) {
      (a == "--recipes" ? recipesPath : a == "--out" ? outDir : only) = argv[++i];
    } else {
      return usage();
    }
  }
  if (recipesPath.empty() || outDir.empty()) return usage();

  nlohmann::json doc;
  try {
    std::ifstream in(recipesPath);
    if (!in) throw std::runtime_error("can't read it");
    doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundgen: %s: %s\n", recipesPath.c_str(), e.what());
    return 1;
  }

  try {
    if (!doc.is_object() || !doc.contains("sounds") || !doc["sounds"].is_array())
      throw soundgen::RecipeError("expected {\"sampleRate\": N, \"sounds\": [...]}");
    int rate = doc.value("sampleRate", 44100);
    if (rate < 8000 || rate > 192000) throw soundgen::RecipeError("'sampleRate' must be between 8000 and 192000");

    // The error code is checked, not the returned bool, which is also false when the folder
    // already exists.
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) throw std::runtime_error("can't make the folder '" + outDir + "'");

    std::set<std::string> seen;
    std::ostringstream stamp;
    for (const auto& recipe : doc["sounds"]) {
      // An entry that isn't an object gets an empty name, which plainName refuses, so make() is
      // handed objects only.
      std::string name = recipe.is_object() ? recipe.value("name", std::string()) : std::string();
      if (!plainName(name)) throw soundgen::RecipeError("sound name '" + name + "' must be letters, digits, '_' or '-'");
      // Names are recorded before the --only filter: duplicates are caught even among skipped
      // sounds, and the check after the loop can tell whether the wanted name exists.
      if (!seen.insert(name).second) throw soundgen::RecipeError("two sounds are named '" + name + "'");
      if (!only.empty() && name != only) continue;
      soundgen::Sound s = soundgen::make(recipe, rate);
      moto::PcmData pcm;
      pcm.sampleRate = rate;
      pcm.channels = 1;
      pcm.samples.reserve(s.samples.size());
      // Converts the float samples to 16-bit PCM one by one; the file is mono, so samples and
      // frames are the same count.
      for (float x : s.samples) pcm.samples.push_back(moto::toPcm16(x));
      moto::writeWavFile((std::filesystem::path(outDir) / (name + ".wav")).string(), pcm);
      stamp << name << (s.loop ? " loop " : " once ") << pcm.seconds() << "\n";
    }
    if (!only.empty() && !seen.count(only)) throw soundgen::RecipeError("there is no sound '" + only + "'");
    // The build's record that every sound is made.
    std::ofstream(std::filesystem::path(outDir) / "sounds.stamp") << stamp.str();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundgen: %s: %s\n", recipesPath.c_str(), e.what());
    return 1;
  }
  return 0;
}
