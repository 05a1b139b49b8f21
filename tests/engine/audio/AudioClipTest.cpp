/*
 * Checks how WAV data is decoded and encoded, which sound names are accepted, and how names in a
 * scene's JSON become clips, mixer groups and mixers. The decoding tests assemble files byte by
 * byte, so a header can contradict its data. The content tests use real files: the fixture writes
 * the sounds into a temporary folder, then a test writes its scene and makes a world over that
 * folder before loading. Decoding failures arrive as a thrown WavError, while scene failures give
 * a false return and a line in the world's log.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/AssetName.h"
#include "engine/scene/ContentLibrary.h"
#include "tests/engine/audio/AudioTestUtil.h"

using namespace moto;
using namespace moto::test;
namespace fs = std::filesystem;

namespace {

// A WAV file's bytes with any header values, for decoding cases.
struct WavBytes {
  // The defaults describe plain 16-bit mono PCM, so a test sets only what its case is about.
  uint16_t format = 1, channels = 1, bits = 16;
  uint32_t rate = 8000;
  std::vector<uint8_t> data;
  bool extensible = false;
  bool withFmt = true, withData = true;
  // 0 means the real size of `data` is written; any other value replaces it and may lie.
  uint32_t dataSizeOverride = 0;

  // Writes the low `n` bytes of `v`, lowest first, as WAV requires: 8000 in four bytes is 40 1F 00
  // 00 in hex. `n` must not exceed 4, the width of `v`.
  static void put(std::vector<uint8_t>& o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes() const {
    // The RIFF size field stays 0 in every case, so decoding must work without relying on it.
    std::vector<uint8_t> o = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // An unrelated chunk of odd size first: readers must skip it and its pad byte.
    for (char c : std::string("LIST")) o.push_back(static_cast<uint8_t>(c));
    put(o, 3, 4);
    o.insert(o.end(), {1, 2, 3, 0});
    if (withFmt) {
      for (char c : std::string("fmt ")) o.push_back(static_cast<uint8_t>(c));
      put(o, extensible ? 40 : 16, 4);
      // 0xFFFE says that the real format code stands in the sub-format further on, which is why
      // `format` is written again there.
      put(o, extensible ? 0xFFFE : format, 2);
      put(o, channels, 2);
      put(o, rate, 4);
      put(o, rate * channels * bits / 8, 4);
      put(o, channels * bits / 8, 2);
      put(o, bits, 2);
      if (extensible) {
        // The 22 bytes of extension are 2 for the valid bits, 4 for the channel mask and 16 for
        // the GUID. With this 2-byte count and the basic 16 they make the 40 announced above.
        put(o, 22, 2);
        put(o, bits, 2);
        put(o, 0, 4);
        put(o, format, 2);  // sub-format GUID starts with the format code
        for (int i = 0; i < 14; ++i) o.push_back(0);
      }
    }
    if (withData) {
      for (char c : std::string("data")) o.push_back(static_cast<uint8_t>(c));
      put(o, dataSizeOverride ? dataSizeOverride : static_cast<uint32_t>(data.size()), 4);
      o.insert(o.end(), data.begin(), data.end());
    }
    return o;
  }
};

// Packs integer samples of any width up to 4 bytes; width 3 gives the packed 24-bit layout.
std::vector<uint8_t> le(std::initializer_list<uint32_t> values, int width) {
  std::vector<uint8_t> o;
  for (uint32_t v : values) WavBytes::put(o, v, width);
  return o;
}

std::vector<uint8_t> floats(std::initializer_list<float> values) {
  std::vector<uint8_t> o;
  for (float f : values) {
    uint32_t u;
    // Copies the float's bit pattern, since a cast would convert the value to an integer.
    std::memcpy(&u, &f, 4);
    WavBytes::put(o, u, 4);
  }
  return o;
}

}  // namespace

TEST(AudioClipWav, DecodesTheCommonSampleFormats) {
  struct Case {
    const char* what;
    WavBytes wav;
    std::vector<int16_t> samples;
  };
  auto make = [](uint16_t format, uint16_t bits, uint16_t channels, std::vector<uint8_t> data, bool ext = false) {
    WavBytes w;
    w.format = format;
    w.bits = bits;
    w.channels = channels;
    w.data = std::move(data);
    w.extensible = ext;
    return w;
  };
  // Everything ends up as 16-bit. 8-bit samples are centred on 128 and scaled by 256, so 255 gives
  // 127 * 256 = 32512. 24-bit samples lose their low byte, so 0x400000 gives 16384. Floats are
  // scaled by 32767, so -1 gives -32767, and 2 is clipped to 32767.
  const Case cases[] = {
      {"16-bit", make(1, 16, 1, le({0x7FFF, 0x8000, 0x0001}, 2)), {32767, -32768, 1}},
      {"8-bit is unsigned", make(1, 8, 1, {255, 128, 0}), {32512, 0, -32768}},
      {"24-bit", make(1, 24, 1, le({0x7FFFFF, 0x800000, 0x400000}, 3)), {32767, -32768, 16384}},
      {"32-bit float, clipped", make(3, 32, 1, floats({0.5f, -1.0f, 2.0f})), {16384, -32767, 32767}},
      {"stereo keeps frames interleaved", make(1, 16, 2, le({1, 2, 3, 4}, 2)), {1, 2, 3, 4}},
      {"extensible header", make(1, 16, 1, le({100, 200}, 2), true), {100, 200}},
  };
  for (const Case& c : cases) {
    PcmData pcm = decodeWav(c.wav.bytes());
    EXPECT_EQ(pcm.samples, c.samples) << c.what;
    EXPECT_EQ(pcm.sampleRate, 8000) << c.what;
  }
}

TEST(AudioClipWav, RejectsWhatItCannotPlayWithAReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  WavBytes good;
  good.data = le({1, 2}, 2);
  // Each change is made to a fresh copy of the good file, so no case inherits another's fault.
  auto with = [&](auto change) {
    WavBytes w = good;
    change(w);
    return w.bytes();
  };
  std::vector<uint8_t> truncated = good.bytes();
  // Removes three of the four sample bytes while the header still announces four.
  truncated.resize(truncated.size() - 3);
  // The six-channel case carries one complete frame, leaving the channel count as its only fault.
  // The huge size is close to the top of 32 bits, where adding it to an offset could wrap round
  // and look small.
  const Case cases[] = {
      {"not a WAV", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0}, "not a WAV"},
      {"empty", {}, "not a WAV"},
      {"no format", with([](WavBytes& w) { w.withFmt = false; }), "no format"},
      {"no data", with([](WavBytes& w) { w.withData = false; }), "no data"},
      {"compressed", with([](WavBytes& w) { w.format = 2; }), "unsupported sample format"},
      {"six channels", with([](WavBytes& w) { w.channels = 6; w.data = le({0, 0, 0, 0, 0, 0}, 2); }), "channels"},
      {"odd sample size", with([](WavBytes& w) { w.bits = 12; }), "bits"},
      {"no sample rate", with([](WavBytes& w) { w.rate = 0; }), "sample rate"},
      {"data past the end", truncated, "past the end"},
      {"huge data size", with([](WavBytes& w) { w.dataSizeOverride = 0xFFFFFFF0u; }), "past the end"},
  };
  for (const Case& c : cases) {
    try {
      decodeWav(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const WavError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(AudioClipWav, WhatWeWriteReadsBackExactly) {
  PcmData pcm;
  pcm.sampleRate = 22050;
  pcm.channels = 2;
  // Both ends of the 16-bit range are included, where scaling or clipping on the way would show.
  // Six samples in two channels make three frames.
  pcm.samples = {0, -1, 32767, -32768, 1234, -4321};
  PcmData back = decodeWav(encodeWav(pcm));
  EXPECT_EQ(back.samples, pcm.samples);
  EXPECT_EQ(back.sampleRate, 22050);
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.frames(), 3u);
  pcm.samples.push_back(1);  // half a frame
  EXPECT_THROW(encodeWav(pcm), WavError);
}

TEST(AudioClipNames, NamesCannotLeaveTheSoundFolders) {
  // Subfolders, spaces inside a name and an extension are allowed. What is refused includes parent
  // steps, absolute paths, empty path parts, leading dots, backslashes and control characters.
  for (const char* ok : {"EngineLoop", "ui/Click", "Siren 2", "engine-cut_3", "Beep.wav"})
    EXPECT_TRUE(isAssetName(ok)) << ok;
  for (const char* bad : {"", "../secret", "a/../../b", "/etc/passwd", ".hidden", "a//b", "a/", "C:\\x", "a\nb"})
    EXPECT_FALSE(isAssetName(bad)) << bad;
}

// ------------------------------------------------------------------ clips from content

namespace {

// Gives the scene loader a component with a mixer and a clip field outside AudioSource, to show
// that both types resolve from names in reflected fields anywhere.
struct Holder : Component {
  std::shared_ptr<AudioMixer> mixer;
  std::shared_ptr<AudioClip> sound;
  void reflect(Fields& f) override {
    f("mixer", mixer);
    f("sound", sound);
  }
};

struct AudioClipContent : ::testing::Test {
  // Process id and test name together keep tests that run at the same time out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("moto-audio-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<World> world;
  AudioClipContent() {
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "sounds");
    PcmData pcm;
    pcm.sampleRate = 8000;
    // 4000 samples at 8000 per second last 0.5 s, the length the scene test expects.
    pcm.samples.assign(4000, 1000);
    writeWavFile((dir / "sounds" / "Beep.wav").string(), pcm);
    // The RIFF and WAVE marks are in place, so the file gets past the first check and fails on the
    // four stray bytes, too few for a chunk header.
    std::ofstream(dir / "sounds" / "Broken.wav") << "RIFF....WAVEjunk";
  }
  ~AudioClipContent() override {
    // The world goes first, so nothing in it is still alive when its content folder is deleted.
    world.reset();
    fs::remove_all(dir);
  }
  void scene(const std::string& components) {
    // Replaces any earlier scene. The temporary stream closes at the end of the statement, so the
    // file is complete before a world reads it.
    std::ofstream(dir / "scenes" / "S.json") << R"({"objects": [{"name": "Bike", "components": [)" << components << "]}]}";
  }
  // Needs the scene's component types registered and the sound folder added before a load. A
  // second call destroys the previous world, so references from an earlier call must not be kept.
  World& make() {
    auto reg = std::make_shared<ComponentRegistry>();
    reg->add<AudioSource>("AudioSource");
    reg->add<AudioListener>("AudioListener");
    reg->add<Holder>("Holder");
    WorldOptions o = quiet();
    o.contentDir = dir.string();
    o.registry = reg;
    world = std::make_unique<World>(o);
    world->get<AudioEngine>().addSearchPath((dir / "sounds").string());
    return *world;
  }
  std::string lastError() { return world->log().errors().empty() ? "" : world->log().errors().back(); }
};

}  // namespace

TEST_F(AudioClipContent, ASceneNamesItsClipAndOutputAndPlaysOnAwake) {
  scene(R"({"type": "AudioSource", "clip": "Beep", "output": "Master", "loop": true, "volume": 0.5,
            "pitch": 1.5, "spatialBlend": 1, "minDistance": 2, "maxDistance": 40},
           {"type": "Holder", "mixer": "Main", "sound": "Beep"})");
  World& w = make();
  ASSERT_TRUE(w.loadSceneNow("S")) << lastError();
  auto* s = w.find("Bike")->getComponent<AudioSource>();
  ASSERT_TRUE(s->clip);
  EXPECT_DOUBLE_EQ(s->clip->length(), 0.5);
  // The name "Master" in the JSON must resolve to the very group object the world's mixer holds,
  // not to a copy.
  EXPECT_EQ(s->output, w.get<AudioMixer>().group("Master"));
  EXPECT_TRUE(s->loop);
  EXPECT_FLOAT_EQ(s->pitch, 1.5f);
  EXPECT_FLOAT_EQ(s->maxDistance, 40);
  EXPECT_TRUE(s->isPlaying()) << "playOnAwake";
  auto* h = w.find("Bike")->getComponent<Holder>();
  EXPECT_EQ(h->mixer.get(), &w.get<AudioMixer>());
  // Two components name "Beep", and comparing the pointers shows it was loaded into a single
  // shared object.
  EXPECT_EQ(h->sound, s->clip) << "one clip, shared";
}

TEST_F(AudioClipContent, MissingOrBrokenClipsAreContentErrorsNamingTheField) {
  struct Case {
    const char* component;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {R"({"type": "AudioSource", "clip": "Nope"})", {"scenes/S.json", "Bike", "clip", "Nope"}},
      {R"({"type": "AudioSource", "clip": "../scenes/S"})", {"clip", "../scenes/S"}},
      {R"({"type": "AudioSource", "clip": "Broken"})", {"clip", "Broken", "chunk"}},
      {R"({"type": "AudioSource", "output": "Music"})", {"output", "Music"}},
      {R"({"type": "AudioSource"}, {"type": "Holder", "mixer": "Other"})", {"mixer", "Other"}},
  };
  for (const Case& c : cases) {
    scene(c.component);
    // A new world for each case starts with its own log, so `lastError` cannot return a message
    // left by the case before.
    World& w = make();
    EXPECT_FALSE(w.loadSceneNow("S")) << c.component;
    // The message has to contain every word listed, so whoever edits the scene can find the field
    // and the bad name from it.
    for (const std::string& word : c.says)
      EXPECT_NE(lastError().find(word), std::string::npos) << c.component << " -> " << lastError();
  }
}
