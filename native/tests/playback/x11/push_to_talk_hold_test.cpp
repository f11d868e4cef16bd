// Playback on the real layers: PulseAudio into a null sink whose monitor is recorded, and the
// push-to-talk key held through XTest, seen by a focused X client. The key must be down before
// the speech reaches the sink and stay down, without a break, until its end has been played.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/pulse/pulse_host.hpp"
#include "automation/hold_game_shortcut.hpp"
#include "key_recorder.hpp"
#include "keys/xtest/xtest_keyboard.hpp"
#include "playback/output_stream.hpp"
#include "playback/play_speech.hpp"
#include "pulse_daemon.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// X server time stamps are the monotonic clock in milliseconds, cut to 32 bits: the same clock
// as steady_clock here, so the two can be compared.
unsigned long server_time(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return static_cast<unsigned long>(ms.count()) & 0xFFFFFFFFul;
}

TEST(PushToTalkHold, TheKeyIsDownForTheWholeSpeechAndUpOnlyAfterItsEnd) {
  pulse_test::load_null_sink("ptt_out", "PTT Out", "s16le", 24000, 1);
  SpeechAudio speech{{}, 24000, 1};
  for (int i = 0; i < 12000; ++i) speech.samples.push_back(i % 2 ? 0.25f : -0.25f);  // 0.5 s
  std::vector<std::int16_t> expected;
  for (float v : speech.samples) expected.push_back(output_sample_i16(v));

  pulse_test::SourceRecorder monitor("ptt_out.monitor", 24000, 1);
  AppSettings settings;
  settings.outputDevice = "PTT Out";
  settings.hearOutput = false;
  settings.gamePttHotkey = "F8";
  PlaybackLayers layers{audio::pulse::make_pulse_host(),
                        hold_shortcut_with(keys::xtest::make_xtest_keyboard())};
  keys::testing::KeyRecorder recorder;
  const auto played = play_speech(layers, speech, settings);
  ASSERT_TRUE(played.ok()) << played.error();
  const auto events = recorder.wait_for_release("F8");
  std::this_thread::sleep_for(200ms);
  const auto samples = monitor.stop();

  const long start = pulse_test::find_block(samples, expected);
  ASSERT_GE(start, 0);
  const auto arrivals = monitor.arrivals();
  const auto arrival_of = [&](std::size_t index) {
    auto it = std::find_if(arrivals.begin(), arrivals.end(),
                           [&](const auto& a) { return a.first > index; });
    return it == arrivals.end() ? Clock::time_point::max() : it->second;
  };
  const auto speech_began = arrival_of(static_cast<std::size_t>(start));
  const auto speech_ended = arrival_of(static_cast<std::size_t>(start) + expected.size() - 1);

  // One hold, without a break: down before the speech reached the sink (time stamps of the
  // server, whose clock ticks in coarse steps of a few ms), up no sooner than its length later
  // and not before the end reached the monitor's reader (which lags behind, loosely bounded).
  ASSERT_EQ(keys::testing::key_sequence(events), (std::vector<std::string>{"down F8", "up F8"}));
  EXPECT_LE(events[0].time, server_time(speech_began) + 4);
  EXPECT_GE(events[1].time - events[0].time, 500u);
  EXPECT_GE(events[1].time + 4, server_time(speech_ended) - 250);
}

}  // namespace
}  // namespace quorvane
