/*
 * Exercises the playback callback pieces without a device: the float-to-integer sample
 * conversions, on_output_data handing out one shared sample buffer over successive calls, the
 * CompletionChannel that reports the end, and the one-line error written to stderr. The Callback
 * helper builds the shared state the callback works on and polls the channel with a zero wait.
 */
#include "playback/output_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using ::testing::ElementsAre;

TEST(OutputSample, ConvertsToTheDeviceFormat) {
  // Signed output scales by 32767 and clamps, so 2.0 and -3.0 land on ±32767, and 0.5 truncates to
  // 16383.
  const std::pair<float, std::int16_t> i16[] = {{1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383},
                                                {2.0f, 32767}, {-3.0f, -32767}, {0.0f, 0}};
  for (const auto& [x, v] : i16) EXPECT_EQ(output_sample_i16(x), v) << x;
  // Unsigned output maps -1..1 onto 0..65535 with 0.0 at 32767, clamping beyond either end.
  const std::pair<float, std::uint16_t> u16[] = {
      {-1.0f, 0}, {0.0f, 32767}, {1.0f, 65535}, {5.0f, 65535}, {-5.0f, 0}};
  for (const auto& [x, v] : u16) EXPECT_EQ(output_sample_u16(x), v) << x;
}

struct Callback {
  std::shared_ptr<CompletionChannel> channel = std::make_shared<CompletionChannel>();
  OutputCallbackState state;
  explicit Callback(std::vector<float> samples)
      : state{std::make_shared<std::atomic<std::size_t>>(0),
              std::make_shared<const std::vector<float>>(std::move(samples)),
              std::make_shared<std::atomic<bool>>(false),
              std::make_shared<CompletionChannel::Sender>(channel)} {}
  bool signalled() {
    return channel->wait_for(std::chrono::seconds(0)) == CompletionChannel::Outcome::Received;
  }
};

TEST(OnOutputData, HandsOutTheSamplesThenSilenceAndSignalsOnceAtTheEnd) {
  Callback callback({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  std::vector<float> first(3);
  on_output_data(callback.state, std::span<float>(first));
  EXPECT_THAT(first, ElementsAre(0.1f, 0.2f, 0.3f));
  EXPECT_FALSE(callback.signalled());
  std::vector<float> second(3);
  on_output_data(callback.state, std::span<float>(second));
  EXPECT_THAT(second, ElementsAre(0.4f, 0.5f, 0.0f));
  EXPECT_TRUE(callback.signalled());
  std::vector<std::int16_t> third(2, 7);
  on_output_data(callback.state, std::span<std::int16_t>(third));
  EXPECT_THAT(third, ElementsAre(0, 0));
  // Position counts the buffer slots handed out, 3 + 3 + 2 = 8, and keeps moving past the five
  // samples even while only silence is written.
  EXPECT_EQ(callback.state.position->load(), 8u);
}

TEST(OnOutputData, SignalsWhenABufferEndsExactlyAtTheLastSample) {
  Callback callback({0.5f, -0.5f});
  std::vector<std::uint16_t> buffer(2);
  on_output_data(callback.state, std::span<std::uint16_t>(buffer));
  // In the unsigned format 0.5 becomes 49151 and -0.5 becomes 16383. The buffer ends exactly on
  // the last sample, and that alone must signal completion.
  EXPECT_THAT(buffer, ElementsAre(49151, 16383));
  EXPECT_TRUE(callback.signalled());
}

TEST(CompletionChannel, TellsAClosedChannelFromATimeOut) {
  auto channel = std::make_shared<CompletionChannel>();
  EXPECT_EQ(channel->wait_for(std::chrono::milliseconds(1)), CompletionChannel::Outcome::TimedOut);
  { CompletionChannel::Sender sender(channel); }
  EXPECT_EQ(channel->wait_for(std::chrono::seconds(5)), CompletionChannel::Outcome::Closed);
}

TEST(OutputStreamError, IsOneLineNamingTheDevice) {
  testing::internal::CaptureStderr();
  on_output_stream_error("Game Voice", "underrun");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game Voice stream error: underrun\n");
}

}  // namespace
}  // namespace quorvane
