// The WAV built while a take arrives is the file encode_wav makes of the whole take, byte for
// byte: for the rates and channel counts a microphone can deliver (the sound server takes 1 Hz to
// 384 kHz and up to 32 channels), takes of any length, and blocks of any size, also ending inside
// a frame.
#include "audio/wav_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/wav_encoder.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes joined(const WavFile& file) {
  Bytes out;
  for (const auto piece : file.pieces()) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Loud and quiet samples, a few past full scale, and now and then one that is not a number or
// is infinite, which encode_wav carries through its arithmetic in its own way.
std::vector<float> take_of(std::size_t samples, unsigned seed, bool odd_values) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = value(random);
    if (odd_values && i % 997 == 13) {
      const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -0.0f};
      out[i] = odd[(i / 997) % 4];
    }
  }
  // The samples past the last frame repeat it, infinite or not.
  if (odd_values && seed % 2 == 1) out.back() = std::numeric_limits<float>::infinity();
  return out;
}

// How the take reaches the builder.
enum class Split { Whole, Periods, Ragged, Single };

const char* split_name(Split split) {
  switch (split) {
    case Split::Whole:
      return "in one block";
    case Split::Periods:
      return "in 20 ms blocks";
    case Split::Ragged:
      return "in blocks of any size";
    case Split::Single:
      return "sample by sample";
  }
  return "";
}

Bytes build(const std::vector<float>& take, std::uint16_t channels, std::uint32_t rate, Split split,
            std::string* error) {
  WavBuilder builder(channels, rate);
  const std::span<const float> all(take);
  std::mt19937 random(rate + channels);
  std::uniform_int_distribution<std::size_t> ragged(1, 3001);
  const std::size_t period =
      std::max<std::size_t>(1, rate / 50) * std::max<std::uint16_t>(channels, 1);
  for (std::size_t at = 0; at < take.size();) {
    std::size_t n = take.size() - at;
    if (split == Split::Periods) n = std::min(n, period);
    if (split == Split::Ragged) n = std::min(n, ragged(random));
    if (split == Split::Single) n = 1;
    builder.add(all.subspan(at, n));
    at += n;
  }
  auto file = builder.finish();
  if (!file) {
    *error = file.error();
    return {};
  }
  return joined(*file);
}

TEST(WavBuilder, GivesTheBytesOfEncodingTheWholeTake) {
  struct Format {
    std::uint32_t rate;
    std::uint16_t channels;
  };
  const Format formats[] = {{8000, 1},   {11025, 1},  {16000, 1}, {16000, 2},  {22050, 2},
                            {24000, 1},  {32000, 2},  {44100, 1}, {44100, 2},  {48000, 1},
                            {48000, 2},  {48000, 6},  {88200, 2}, {96000, 2},  {176400, 2},
                            {192000, 8}, {384000, 1}, {12345, 3}, {44100, 32}, {1, 1},
                            {7, 2},      {15999, 1},  {16001, 2}, {383999, 4}};
  for (const auto& format : formats) {
    // No frames, one, a few, a little past a period, and whole seconds and then some: the end of
    // the take decides how many samples the file has and what its last ones repeat.
    const std::size_t rate = format.rate;
    std::vector<std::size_t> lengths = {0, 1, 2, 3, rate / 50 + 1, rate * 7 / 10 + 3};
    if (rate <= 48000) lengths.push_back(rate + rate / 3 + 7);
    for (const std::size_t frames : lengths) {
      const auto take =
          take_of(frames * format.channels, static_cast<unsigned>(rate + frames), frames > 3);
      auto whole = encode_wav(take, format.channels, format.rate);
      ASSERT_TRUE(whole.ok()) << whole.error();
      for (const Split split : {Split::Whole, Split::Periods, Split::Ragged, Split::Single}) {
        if (split == Split::Single && take.size() > 20000) continue;
        SCOPED_TRACE(std::to_string(format.rate) + " Hz, " + std::to_string(format.channels) +
                     " channels, " + std::to_string(frames) + " frames " + split_name(split));
        std::string error;
        const Bytes built = build(take, format.channels, format.rate, split, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(built.size(), whole->size());
        EXPECT_TRUE(built == *whole);
      }
    }
  }
}

// The same sentences as encode_wav, in the same order.
TEST(WavBuilder, RefusesWhatEncodeWavRefuses) {
  struct Case {
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint32_t rate;
  } cases[] = {
      {{0.0f}, 0, 0},
      {{0.0f}, 0, 48000},
      {{0.0f}, 1, 0},
      {{0.0f, 0.0f, 0.0f}, 2, 48000},
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 6, 44100},
  };
  for (const auto& c : cases) {
    const auto whole = encode_wav(c.samples, c.channels, c.rate);
    ASSERT_FALSE(whole.ok());
    for (const Split split : {Split::Whole, Split::Single}) {
      std::string error;
      build(c.samples, c.channels, c.rate, split, &error);
      EXPECT_EQ(error, whole.error());
    }
  }
}

}  // namespace
}  // namespace quorvane
