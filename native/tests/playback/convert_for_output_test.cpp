/*
 * Checks convert_for_output against hand-worked frames. Each table case gives the speech samples
 * with their rate and channel count, the device rate and channel count, and the exact interleaved
 * floats expected, compared one by one under a trace that names the case. A separate test works
 * through a rate ratio that is not a whole number, where the frame count rounds up.
 */
#include "playback/convert_for_output.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Case {
  const char* name;
  SpeechAudio speech;
  std::uint32_t rate;
  std::uint16_t channels;
  std::vector<float> expected;
};

TEST(ConvertForOutput, ResamplesLinearlyAndMapsChannels) {
  const float a = 0.2f;
  const float b = 0.6f;
  // Worked case: mono a, b at 24 kHz to 48 kHz gives four frames (a, the midpoint (a+b)/2, then b
  // twice), each frame written to both channels.
  const Case cases[] = {
      {"mono 24 kHz to a 48 kHz stereo device",
       {{a, b}, 24000, 1},
       48000,
       2,
       {a, a, (a + b) / 2, (a + b) / 2, b, b, b, b}},
      {"same rate, same channels", {{a, b}, 48000, 1}, 48000, 1, {a, b}},
      {"stereo to six channels repeats the last speech channel",
       {{0.1f, 0.2f}, 24000, 2},
       24000,
       6,
       {0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
      {"stereo to mono takes each frame's mean",
       {{0.1f, 0.3f, -0.5f, 0.5f}, 24000, 2},
       24000,
       1,
       {0.2f, 0.0f}},
      {"no samples give one frame of silence", {{}, 24000, 1}, 48000, 2, {0.0f, 0.0f}},
      {"a trailing partial frame is ignored",
       {{0.1f, 0.2f, 0.9f}, 24000, 2},
       24000,
       2,
       {0.1f, 0.2f}},
      {"zero rates and channels count as one", {{a, b}, 0, 0}, 0, 0, {a, b}},
      {"halving the rate keeps every other frame",
       {{0.1f, 0.2f, 0.3f, 0.4f}, 48000, 1},
       24000,
       1,
       {0.1f, 0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = convert_for_output(c.speech, c.rate, c.channels);
    ASSERT_EQ(out->size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ((*out)[i], c.expected[i]);
  }
}

TEST(ConvertForOutput, ThreeFramesTo44100RoundTheFrameCountUp) {
  const auto out = convert_for_output({{0.0f, 0.5f, 1.0f}, 24000, 1}, 44100, 1);
  // ceil(3 * 44100 / 24000) = ceil(5.5125) = 6; the last frames hold the last sample.
  ASSERT_EQ(out->size(), 6u);
  // Output frame 1 sits at source position 24000/44100 ≈ 0.544, between 0.0 and 0.5, so linear
  // interpolation gives 0.5 times that fraction.
  EXPECT_FLOAT_EQ((*out)[1], 0.5f * static_cast<float>(24000.0 / 44100.0));
  EXPECT_FLOAT_EQ(out->back(), 1.0f);
}

}  // namespace
}  // namespace quorvane
