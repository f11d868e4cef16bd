/*
 * Checks encode_wav on exact bytes and decoded samples: the RIFF header, the order of its
 * refusals, an empty take, resampling to 16 kHz by linear interpolation, float to 16-bit
 * conversion with clamping, channel mixing by averaging, and the size limit of the 32-bit header
 * fields. The helpers u32_at and samples_of read the output back as little-endian fields and
 * samples. This lets most tests compare values rather than raw bytes.
 */
#include "audio/wav_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using quorvane::encode_wav;
using Bytes = std::vector<std::uint8_t>;

// Assembles a little-endian 32-bit field from four bytes. The top byte is cast to unsigned first,
// because a promoted int shifted left by 24 would overflow for bytes of 0x80 and above.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::vector<std::int16_t> samples_of(const Bytes& wav) {
  std::vector<std::int16_t> out;
  // Starts past the 44-byte header and decodes each little-endian byte pair as a signed sample.
  // The i + 1 bound drops a trailing odd byte.
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
  }
  return out;
}

std::vector<std::int16_t> encode_samples(std::vector<float> in, std::uint16_t channels,
                                         std::uint32_t rate) {
  auto wav = encode_wav(std::move(in), channels, rate);
  EXPECT_TRUE(wav.ok()) << wav.error();
  // After a failure, which EXPECT_TRUE has already recorded, an empty vector lets the caller's
  // comparison fail plainly instead of dereferencing an error.
  return wav.ok() ? samples_of(*wav) : std::vector<std::int16_t>{};
}

TEST(WavEncoder, WritesTheExactHeader) {
  const auto wav = encode_wav({0.5f, -0.25f, 1.0f}, 1, 16000);
  ASSERT_TRUE(wav.ok()) << wav.error();
  // Worked header: 42 is 36 plus 6 data bytes, 0x3E80 is 16000, 0x7D00 is 32000 bytes per second
  // (16000 × 2), and block align is 2 at 16 bits. Each sample is its value times 32767, truncated:
  // 0.5 gives 16383.5, written as 16383 (0x3FFF), and -0.25 gives -8191.75, written as -8191
  // (0xE001).
  const Bytes golden = {
      'R',  'I',  'F',  'F',  42,   0,    0, 0, 'W', 'A', 'V', 'E',  // size = 36 + 6
      'f',  'm',  't',  ' ',  16,   0,    0, 0, 1,   0,   1,   0,    // PCM, mono
      0x80, 0x3E, 0,    0,    0x00, 0x7D, 0, 0, 2,   0,   16,  0,    // 16000 Hz, 32000 B/s
      'd',  'a',  't',  'a',  6,    0,    0, 0,                      // data size
      0xFF, 0x3F, 0x01, 0xE0, 0xFF, 0x7F};                           // 16383, -8191, 32767
  EXPECT_EQ(*wav, golden);
}

TEST(WavEncoder, RefusesBadInputInOrder) {
  struct Case {
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint32_t rate;
    const char* message;
  } cases[] = {
      {{0.0f}, 0, 0, "The microphone reported zero audio channels."},
      {{0.0f}, 1, 0, "The microphone reported an invalid sample rate."},
      {{0.0f, 0.0f, 0.0f},
       2,
       48000,
       "The microphone recording ended with an incomplete audio frame."},
  };
  // The case order shows which check wins. With zero channels and zero rate, the channel message
  // comes out, and 3 samples over 2 channels leave half a frame.
  for (auto& c : cases) {
    const auto wav = encode_wav(c.samples, c.channels, c.rate);
    ASSERT_FALSE(wav.ok()) << c.message;
    EXPECT_EQ(wav.error(), c.message);
  }
}

TEST(WavEncoder, EmptyTakeGivesAnEmptyDataChunk) {
  const auto wav = encode_wav({}, 2, 48000);
  ASSERT_TRUE(wav.ok());
  ASSERT_EQ(wav->size(), 44u);
  // With no data, the RIFF size covers only the remaining 36 header bytes, and the data size at
  // offset 40 is zero.
  EXPECT_EQ(u32_at(*wav, 4), 36u);
  EXPECT_EQ(u32_at(*wav, 40), 0u);
}

TEST(WavEncoder, ResamplesByLinearInterpolation) {
  // Input frame i holds i / 100000, so every output sample tells which position it came from.
  const auto ramp = [](std::size_t frames) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(i) / 100000.0f;
    return v;
  };
  // Mirrors the encoder's conversion: the float value times 32767, truncated toward zero.
  const auto expected = [](double position) {
    return static_cast<std::int16_t>(static_cast<float>(position / 100000.0) * 32767.0f);
  };

  const auto from48k = encode_samples(ramp(48000), 1, 48000);
  ASSERT_EQ(from48k.size(), 16000u);
  // 48000 to 16000 is an exact ratio of 3, so output t falls on input frame 3t. For example, t =
  // 5000 reads frame 15000, whose value is 0.15.
  for (std::size_t t : {0u, 1u, 2u, 5000u, 15999u}) {
    EXPECT_EQ(from48k[t], expected(3.0 * static_cast<double>(t)))
        << "takes every third frame, t=" << t;
  }

  const auto from44k = encode_samples(ramp(44100), 1, 44100);
  ASSERT_EQ(from44k.size(), 16000u);
  // Output 1 sits at input position 2.75625, so the tolerance of one step absorbs interpolation
  // rounding.
  EXPECT_NEAR(from44k[1], expected(44100.0 / 16000.0), 1);  // between frames 2 and 3

  // One 48 kHz frame still yields one sample. One 8 kHz frame yields two, because the position
  // past the only frame repeats it: 0.5 gives 16383 twice.
  EXPECT_EQ(encode_samples({0.5f}, 1, 48000).size(), 1u);
  EXPECT_EQ(encode_samples({0.5f}, 1, 8000), (std::vector<std::int16_t>{16383, 16383}));
}

TEST(WavEncoder, PassesSixteenKilohertzMonoThroughAndConvertsSamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Out-of-range values clamp to ±32767, never -32768. 0.99999 × 32767 is about 32766.7 and
  // truncates to 32766, and NaN becomes 0.
  EXPECT_EQ(encode_samples({1.0f, -1.0f, 1.5f, -1.5f, 0.99999f, -0.99999f, 0.0f, nan, inf, -inf}, 1,
                           16000),
            (std::vector<std::int16_t>{32767, -32767, 32767, -32767, 32766, -32766, 0, 0, 32767,
                                       -32767}));
}

TEST(WavEncoder, MixesChannelsByAveraging) {
  // Each output is the mean of one frame: (0.5 − 0.5) / 2 = 0, (1 + 1) / 2 = 1 gives 32767, and
  // (0.25 + 0.75) / 2 = 0.5 gives 16383. The three-channel expectation repeats the same float sum
  // and division so the rounding matches.
  EXPECT_EQ(encode_samples({0.5f, -0.5f, 1.0f, 1.0f, 0.25f, 0.75f}, 2, 16000),
            (std::vector<std::int16_t>{0, 32767, 16383}));
  EXPECT_EQ(encode_samples({0.3f, 0.3f, 0.3f}, 3, 16000),
            (std::vector<std::int16_t>{
                static_cast<std::int16_t>((0.3f + 0.3f + 0.3f) / 3.0f * 32767.0f)}));
}

// A file past 4 GiB cannot carry its sizes in the 32-bit header fields.
TEST(WavEncoder, RefusesAFileTooLargeForItsHeader) {
  // 300,000 frames at 1 Hz would become 4.8 billion samples at 16 kHz.
  const auto wav = encode_wav(std::vector<float>(300000, 0.1f), 1, 1);
  // 4.8 billion 16-bit samples are 9.6 billion data bytes, far past 4294967295, the largest value
  // a 32-bit size field holds.
  ASSERT_FALSE(wav.ok());
  EXPECT_TRUE(wav.error().starts_with("Could not encode the recording: ")) << wav.error();
}

}  // namespace
