// The two tests a take must pass before anything is sent: how long the shortcut was held and how
// much audio was recorded, at their edges.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/voice_translation_task.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(TakeThresholds, TheHoldAndTheAudioAreMeasuredAsWritten) {
  using std::chrono::nanoseconds;
  const struct {
    std::chrono::steady_clock::duration held;
    bool enough;
  } holds[] = {{nanoseconds(0), false},
               {nanoseconds(-5), false},
               {690ms, false},
               {nanoseconds(699'999'999), false},
               {nanoseconds(700'000'000), true},
               {1s, true},
               {nanoseconds(1'000'000'001), true},
               {1h, true}};
  for (const auto& h : holds) {
    EXPECT_EQ(held_long_enough(h.held), h.enough) << nanoseconds(h.held).count();
  }

  const struct {
    std::size_t samples;
    std::uint16_t channels;
    std::uint32_t rate;
    bool enough;
  } takes[] = {
      {16'800, 1, 24'000, true},   // exactly 0.7 s
      {16'799, 1, 24'000, false},  //
      {60'000, 2, 48'000, false},  // 0.625 s
      {67'200, 2, 48'000, true},   // 0.7 s of stereo
      {16'800, 0, 24'000, true},   // no channels counts as one
      {0, 1, 0, true},             // 0 / 0: not a number, so not too short
      {5, 1, 0, true},             // infinite
      {0, 1, 16'000, false},
  };
  for (const auto& t : takes) {
    EXPECT_EQ(long_enough_recording(t.samples, t.channels, t.rate), t.enough)
        << t.samples << " / " << t.channels << " / " << t.rate;
  }
}

}  // namespace
}  // namespace quorvane
