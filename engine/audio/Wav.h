#pragma once
// Reading and writing WAV files of 16-bit PCM sound. Standard library only, so
// the build-time sound tool can share it with the engine.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace moto {

// Interleaved 16-bit samples: frame i of a stereo sound is samples[2i], samples[2i+1].
struct PcmData {
  int sampleRate = 44100;
  int channels = 1;
  std::vector<int16_t> samples;

  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

// A file that is not a WAV we can play: says what is wrong with it.
class WavError : public std::runtime_error {
 public:
  explicit WavError(const std::string& message) : std::runtime_error(message) {}
};

// Decodes a RIFF/WAVE file: integer PCM of 8, 16, 24 or 32 bits or 32/64-bit
// floats (plain or extensible headers), mono or stereo. Throws WavError.
PcmData decodeWav(std::span<const uint8_t> bytes);
PcmData readWavFile(const std::string& path);

// Encodes 16-bit PCM. Throws WavError on a malformed PcmData or a failed write.
std::vector<uint8_t> encodeWav(const PcmData& pcm);
void writeWavFile(const std::string& path, const PcmData& pcm);

// Float samples (nominally -1..1) to 16-bit, rounded and clipped.
int16_t toPcm16(float v);

}  // namespace moto
