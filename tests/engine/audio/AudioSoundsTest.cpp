// The sounds the build synthesises: found by name, seamless where they loop,
// with their energy where a listener expects it, and made the same every time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/engine/audio/AudioTestUtil.h"

using namespace moto;
using namespace moto::test;
namespace fs = std::filesystem;

namespace {

// Scales 16-bit samples to [-1, 1): -32768 becomes -1 and 32767 lands just under 1, so the limits
// in these tests are fractions of full scale.
std::vector<double> samplesOf(const AudioClip& c) {
  std::vector<double> v;
  for (int16_t s : c.pcm().samples) v.push_back(s / 32768.0);
  return v;
}

// Sorts its own copy, so the caller's samples keep their order. v must not be empty, or size() - 1
// wraps. The index is truncated: p = 0.5 over four values picks index 1.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Whether the jump from the last sample back to the first is no bigger than
// the sound's ordinary sample-to-sample changes, in value and in slope.
void expectSeamless(const std::vector<double>& s, const std::string& name) {
  // Needs at least three samples. The yardstick is the 99th percentile rather than the maximum, so
  // a few rare large steps can't excuse a click at the seam.
  const size_t n = s.size();
  std::vector<double> d1, d2;
  for (size_t i = 0; i + 1 < n; ++i) d1.push_back(std::abs(s[i + 1] - s[i]));
  for (size_t i = 0; i + 2 < n; ++i) d2.push_back(std::abs(s[i + 2] - 2 * s[i + 1] + s[i]));
  EXPECT_LE(std::abs(s[0] - s[n - 1]), percentile(d1, 0.99)) << name << ": the loop clicks";
  // The second difference centred on the last sample, with s[0] as the sample played after it.
  EXPECT_LE(std::abs(s[0] - 2 * s[n - 1] + s[n - 2]), percentile(d2, 0.99)) << name << ": the loop's slope breaks";
}

// Share of the energy in [lo, hi) Hz of the first 2^15 samples, looped.
struct Spectrum {
  std::vector<double> power;
  double binHz;
  Spectrum(const std::vector<double>& s, int rate) {
    const size_t n = 1 << 15;
    std::vector<std::complex<double>> x(n);
    // The Hann window fades both ends to zero, so the cut at n samples doesn't smear energy over
    // distant bins. The modulo repeats a clip shorter than n.
    for (size_t i = 0; i < n; ++i) x[i] = s[i % s.size()] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    // Reorders x in place: j is i with its bits reversed. With n = 8, i = 1 swaps with 4 and 3
    // with 6; the i < j test keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {  // iterative radix-2 FFT
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
      for (size_t i = 0; i < n; i += len) {
        std::complex<double> wk = 1;
        for (size_t k = 0; k < len / 2; ++k, wk *= w) {
          // a and b are copies, so both results can overwrite the slots they came from.
          auto a = x[i + k], b = x[i + k + len / 2] * wk;
          x[i + k] = a + b;
          x[i + k + len / 2] = a - b;
        }
      }
    }
    // The input is real, so the upper half of the bins mirrors the lower half and is left out.
    for (size_t k = 0; k < n / 2; ++k) power.push_back(std::norm(x[k]));
    binHz = static_cast<double>(rate) / n;
  }
  // A ratio, so the FFT needs no scaling. An all-zero clip gives NaN, which fails every comparison
  // made with it.
  double share(double lo, double hi) const {
    double in = 0, all = 0;
    for (size_t k = 0; k < power.size(); ++k) {
      all += power[k];
      double hz = static_cast<double>(k) * binHz;
      if (hz >= lo && hz < hi) in += power[k];
    }
    return in / all;
  }
};

// A file that can't be opened reads as empty, and parse throws on that, which fails the calling
// test.
nlohmann::json recipes() {
  std::ifstream in(SOUND_RECIPES);
  return nlohmann::json::parse(in);
}

}  // namespace

TEST(AudioSounds, TheEngineLoopIsASeamlessLowRumbleOfFiringPulses) {
  World w(quiet());
  w.get<AudioEngine>();
  auto clip = w.assets().get<AudioClip>("EngineLoop");
  ASSERT_TRUE(clip) << "EngineLoop.wav not found in " << MOTOGAME_SOUNDS_DIR;
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_NEAR(clip->length(), 1.0, 0.001);
  std::vector<double> s = samplesOf(*clip);
  expectSeamless(s, "EngineLoop");

  // Energy in the engine's band, so raising the pitch a lot stays an engine
  // and never turns into hiss; no offset or sub-audio rumble.
  Spectrum sp(s, clip->sampleRate());
  // These bands overlap, so their shares needn't add up to 1.
  EXPECT_GT(sp.share(30, 1000), 0.85);
  EXPECT_GT(sp.share(200, 3000), 0.05) << "some bark above the fundamental";
  EXPECT_LT(sp.share(5000, 30000), 0.01);
  EXPECT_LT(sp.share(0, 25), 0.03);

  // It repeats at its firing cycle (20 Hz in the recipe).
  const size_t lag = static_cast<size_t>(clip->sampleRate() / 20);
  // Correlates the clip with itself one firing cycle later: at 44100 Hz the lag is 2205 samples. A
  // perfect repeat gives a ratio of 1. The index wraps, so the last cycle is compared with the
  // first, as it is heard in a loop.
  double same = 0, energy = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    same += s[i] * s[(i + lag) % s.size()];
    energy += s[i] * s[i];
  }
  EXPECT_GT(same / energy, 0.6);
}

TEST(AudioSounds, EveryRecipeIsBuiltPlayableAndClean) {
  World w(quiet());
  w.get<AudioEngine>();
  nlohmann::json doc = recipes();
  ASSERT_GE(doc["sounds"].size(), 4u);
  for (auto& r : doc["sounds"]) {
    std::string name = r["name"];
    auto clip = w.assets().get<AudioClip>(name);
    ASSERT_TRUE(clip) << name;
    std::vector<double> s = samplesOf(*clip);
    double peak = 0, sum = 0;
    for (double x : s) {
      peak = std::max(peak, std::abs(x));
      sum += x * x;
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(s.size())), 0.02) << name << " is nearly silent";
    EXPECT_LE(peak, 0.9) << name << " leaves no headroom";
    // A recipe without "loop" counts as a one-shot. A loop is judged at its seam; a one-shot must
    // begin and end near silence instead.
    if (r.value("loop", false)) {
      expectSeamless(s, name);
    } else {
      EXPECT_LT(std::abs(s.front()), 0.01) << name << " starts with a click";
      EXPECT_LT(std::abs(s.back()), 0.01) << name << " ends with a click";
    }
  }
}

#ifdef SOUNDGEN_EXE
namespace {
// The path joins the process id and the running test's name, so it needs a running test, and
// parallel processes don't collide. Two alive at once in one test would share a directory, and the
// first to go would delete it.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("moto-soundgen-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};
// Binary mode keeps the bytes exact; a missing file reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Goes through the shell, so callers quote the paths inside args. The directory of errFile must
// exist already, since the shell opens it. Callers only compare the result with 0, which is
// success.
int run(const std::string& args, const fs::path& errFile) {
  std::string cmd = std::string("\"") + SOUNDGEN_EXE + "\" " + args + " 2> \"" + errFile.string() + "\"";
  return std::system(cmd.c_str());
}
}  // namespace

TEST(AudioSounds, TheSameRecipesMakeTheSameBytes) {
  TempDir t;
  ASSERT_EQ(run(std::string("--recipes \"") + SOUND_RECIPES + "\" --out \"" + t.path.string() + "\"", t.path / "err"), 0)
      << slurp(t.path / "err");
  // Held here: a range-for over a member of the temporary would read freed memory.
  const nlohmann::json doc = recipes();
  for (auto& r : doc["sounds"]) {
    std::string file = std::string(r["name"]) + ".wav";
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print whole sound files.
    EXPECT_TRUE(slurp(t.path / file) == slurp(fs::path(MOTOGAME_SOUNDS_DIR) / file)) << file << " differs";
  }
}

TEST(AudioSounds, RecipeMistakesNameTheSoundAndTheParameter) {
  struct Case {
    const char* sound;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {R"({"name": "Typo", "kind": "engine", "cycelHz": 20})", {"Typo", "cycelHz", "unknown parameter"}},
      {R"({"name": "Range", "kind": "siren", "lowHz": -5})", {"Range", "lowHz", "between"}},
      {R"({"name": "Kind", "kind": "theremin"})", {"Kind", "unknown kind"}},
      {R"({"name": "../Escape", "kind": "click"})", {"../Escape", "letters"}},
      {R"({"name": "Drift", "kind": "engine", "loop": true, "cycleHz": [[0, 10], [1, 20]]})", {"Drift", "steady"}},
  };
  for (const Case& c : cases) {
    TempDir t;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // generator reads it.
    std::ofstream(t.path / "r.json") << R"({"sounds": [)" << c.sound << "]}";
    EXPECT_NE(run("--recipes \"" + (t.path / "r.json").string() + "\" --out \"" + (t.path / "out").string() + "\"",
                  t.path / "err"),
              0)
        << c.sound;
    std::string err = slurp(t.path / "err");
    for (const std::string& word : c.says) EXPECT_NE(err.find(word), std::string::npos) << c.sound << " -> " << err;
  }
}
#endif
