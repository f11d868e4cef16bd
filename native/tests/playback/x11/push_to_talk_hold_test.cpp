// Playback on the real layers: PulseAudio into a null sink whose monitor is recorded, and the
// push-to-talk key held through XTest, watched on the server. The key must be down before the
// speech reaches the sink and stay down, without a break, until its end has been played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/pulse/pulse_host.hpp"
#include "automation/hold_game_shortcut.hpp"
#include "keys/xtest/xtest_keyboard.hpp"
#include "playback/output_stream.hpp"
#include "playback/play_speech.hpp"
#include "pulse_daemon.hpp"

// After the test framework: Xlib's macros would clash with it.
#include <X11/Xlib.h>

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls the server's key state every millisecond on a thread of its own.
class KeyWatch {
 public:
  KeyWatch() : thread_([this] { run(); }) {}
  ~KeyWatch() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Clock::time_point first_down{}, first_up_after{};
  int downs = 0;  // times the keys went from all up to some down

 private:
  void run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    bool was_down = false;
    while (!done_) {
      char keys[32] = {};
      XQueryKeymap(display, keys);
      const bool down = std::any_of(std::begin(keys), std::end(keys), [](char k) { return k; });
      const auto now = Clock::now();
      if (down && !was_down) {
        ++downs;
        if (first_down == Clock::time_point{}) first_down = now;
      }
      if (!down && was_down && first_up_after == Clock::time_point{}) first_up_after = now;
      was_down = down;
      std::this_thread::sleep_for(1ms);
    }
    XCloseDisplay(display);
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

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
  KeyWatch watch;
  std::this_thread::sleep_for(20ms);
  const auto played = play_speech(layers, speech, settings);
  ASSERT_TRUE(played.ok()) << played.error();
  std::this_thread::sleep_for(200ms);
  watch.stop();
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

  EXPECT_EQ(watch.downs, 1);  // one hold, no break
  ASSERT_NE(watch.first_down, Clock::time_point{});
  ASSERT_NE(watch.first_up_after, Clock::time_point{});
  EXPECT_LT(watch.first_down, speech_began);
  // The monitor hands its recording over in small fragments, a little after they were played.
  EXPECT_GT(watch.first_up_after, speech_ended - 60ms);
  EXPECT_GE(watch.first_up_after - watch.first_down, 500ms);
}

}  // namespace
}  // namespace quorvane
