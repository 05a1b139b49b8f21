/*
 * Converts between WAV bytes and interleaved 16-bit samples. Decoding walks the chunks first,
 * noting the format and where the data lies, and checks the format only after the walk, so the two
 * chunks may come in either order. Each sample then goes through sampleAt(). Encoding writes one
 * fixed layout, a 44-byte header followed by 16-bit PCM. The file functions wrap the in-memory
 * ones: reading puts the path in front of the decoder's message, and writing encodes before it
 * opens anything, so a malformed sound leaves no file behind.
 */
#include "engine/audio/Wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace moto {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxSampleRate = 768000;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One sample as 16 bits: integer formats keep their top 16 bits exactly,
// floats are scaled and clipped.
int16_t sampleAt(const uint8_t* p, uint16_t format, int bits) {
  if (format == kFormatFloat) {
    if (bits == 32) {
      uint32_t u = le32(p);
      float f;
      // Copying the bits is the well-defined way to reinterpret them; a pointer cast would break
      // the aliasing rules.
      std::memcpy(&f, &u, 4);
      return toPcm16(f);
    }
    // Only 64-bit floats get here, since decodeWav() lets no other float size through.
    uint64_t u = static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return toPcm16(static_cast<float>(d));
  }
  switch (bits) {
    // Silence is 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case 8: return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);  // 8-bit WAV is unsigned
    case 16: return static_cast<int16_t>(le16(p));
    // The bytes are little-endian, so the top 16 bits are the last two: 56 34 12 in hex gives
    // 0x1234. The 32-bit case below skips two low bytes in the same way.
    case 24: return static_cast<int16_t>(le16(p + 1));
    default: return static_cast<int16_t>(le16(p + 2));
  }
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

int16_t toPcm16(float v) {
  // NaN has to be caught here, as it would pass both clamps unchanged.
  if (!(v == v)) return 0;  // NaN
  // 1.0 becomes 32767 and -1.0 becomes -32767; -32768 takes an input slightly below -1. The clamps
  // come before the cast because converting an out-of-range float to an integer is undefined.
  float s = std::round(v * 32767.0f);
  if (s > 32767.0f) s = 32767.0f;
  if (s < -32768.0f) s = -32768.0f;
  return static_cast<int16_t>(s);
}

PcmData decodeWav(std::span<const uint8_t> b) {
  // The header is "RIFF", a four-byte size and "WAVE". That size is not read; the length of the
  // span is the limit throughout.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw WavError("not a WAV file (no RIFF/WAVE header)");

  bool haveFormat = false;
  uint16_t format = 0;
  int channels = 0, bits = 0, blockAlign = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;

  size_t pos = 12;
  // Fewer than 8 bytes left can't hold a chunk header, so such a tail is ignored.
  while (pos + 8 <= b.size()) {
    const uint8_t* chunk = b.data() + pos;
    uint32_t size = le32(chunk + 4);
    size_t body = pos + 8;
    // The loop condition guarantees body <= b.size(), so the subtraction can't wrap, whereas body
    // + size could where size_t is 32 bits.
    if (size > b.size() - body) throw WavError("chunk '" + std::string(reinterpret_cast<const char*>(chunk), 4) +
                                               "' runs past the end of the file");
    // Chunks of other kinds are skipped, and if a format or data chunk is repeated, the last one
    // counts.
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) throw WavError("format chunk too short");
      const uint8_t* f = b.data() + body;
      format = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      blockAlign = le16(f + 12);
      bits = le16(f + 14);
      if (format == kFormatExtensible) {
        if (size < 40) throw WavError("extensible format chunk too short");
        format = le16(f + 24);  // first two bytes of the sub-format GUID
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = b.data() + body;
      dataSize = size;
    }
    // A chunk of 5 bytes at body 20 moves on to 26. If the padding byte is absent at the end of
    // the file, pos passes the end and the loop simply stops.
    pos = body + size + (size & 1u);  // chunks are padded to even sizes
  }

  if (!haveFormat) throw WavError("no format chunk");
  if (!data) throw WavError("no data chunk");
  if (format != kFormatPcm && format != kFormatFloat)
    throw WavError("unsupported sample format " + std::to_string(format) + " (only PCM and float)");
  bool bitsOk = format == kFormatPcm ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : (bits == 32 || bits == 64);
  if (!bitsOk) throw WavError("unsupported sample size of " + std::to_string(bits) + " bits");
  if (channels != 1 && channels != 2)
    throw WavError(std::to_string(channels) + " channels (only mono and stereo sounds are played)");
  if (rate == 0 || rate > kMaxSampleRate) throw WavError("implausible sample rate " + std::to_string(rate));
  // Stereo 24-bit sound, for instance, must say 2 * 3 = 6. This also rules out zero before the
  // division below.
  if (blockAlign != channels * (bits / 8)) throw WavError("block size doesn't match channels and sample size");

  PcmData pcm;
  pcm.sampleRate = static_cast<int>(rate);
  pcm.channels = channels;
  // Whole frames only: 10 bytes with a block of 4 give 2 frames, and the last 2 bytes are dropped.
  const size_t frames = dataSize / static_cast<size_t>(blockAlign);
  const size_t bytesPerSample = static_cast<size_t>(bits / 8);
  pcm.samples.resize(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const uint8_t* p = data + i * bytesPerSample;
    pcm.samples[i] = sampleAt(p, format, bits);
  }
  return pcm;
}

PcmData readWavFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WavError("can't read '" + path + "'");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return decodeWav(bytes);
  } catch (const WavError& e) {
    throw WavError(path + ": " + e.what());
  }
}

std::vector<uint8_t> encodeWav(const PcmData& pcm) {
  if (pcm.channels != 1 && pcm.channels != 2) throw WavError("only mono and stereo sounds can be written");
  if (pcm.sampleRate <= 0 || pcm.sampleRate > kMaxSampleRate) throw WavError("implausible sample rate");
  if (pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) throw WavError("samples don't fill whole frames");
  const uint64_t dataBytes = pcm.samples.size() * 2;
  // The size fields are 32 bits wide; this bound keeps 36 + dataBytes from wrapping in the header.
  if (dataBytes > 0xFFFFFFFFull - 44) throw WavError("sound too long for a WAV file");

  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  putTag(out, "RIFF");
  // The 44-byte header less the 8 bytes of the tag and this field, which the size doesn't count.
  put32(out, static_cast<uint32_t>(36 + dataBytes));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, kFormatPcm);
  put16(out, static_cast<uint32_t>(pcm.channels));
  put32(out, static_cast<uint32_t>(pcm.sampleRate));
  // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
  put32(out, static_cast<uint32_t>(pcm.sampleRate * pcm.channels * 2));
  put16(out, static_cast<uint32_t>(pcm.channels * 2));
  put16(out, 16);
  putTag(out, "data");
  put32(out, static_cast<uint32_t>(dataBytes));
  // Negative samples go out in two's complement, low byte first: -2 is written as FE FF.
  for (int16_t s : pcm.samples) put16(out, static_cast<uint16_t>(s));
  return out;
}

void writeWavFile(const std::string& path, const PcmData& pcm) {
  std::vector<uint8_t> bytes = encodeWav(pcm);
  // Written beside the target and renamed, so a reader never sees half a file.
  std::string tmp = path + ".part";
  {
    // The enclosing block closes the stream before the rename, which Windows would refuse on a
    // file still open this way.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw WavError("can't write '" + tmp + "'");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw WavError("can't write '" + tmp + "'");
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    // This overwrites ec, which does no harm as the failure is thrown either way.
    std::filesystem::remove(tmp, ec);
    throw WavError("can't write '" + path + "'");
  }
}

}  // namespace moto
