// Speech through the real playback path (play_speech in a process of its own, the sound server,
// the game's push-to-talk key through XTest) into the voice device the README sets up, recorded
// from its microphone as a game hears it: no silence inside the speech, the length of the reply,
// and the game's key down before the first sample and up only after the last. The same while the
// player is stopped for a moment as it plays, as a busy machine does to a process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "game_listener.hpp"
#include "key_holds.hpp"
#include "played_sound.hpp"

namespace quorvane::playback_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSpeech = 2000ms;

struct Case {
  const char* name;
  std::chrono::milliseconds stall;  // how long the player is stopped once the speech runs
};

class SpeechContinuityTest : public ::testing::TestWithParam<Case> {};

TEST_P(SpeechContinuityTest, TheGameHearsTheWholeSpeechWithoutGapsWhileItsKeyIsHeld) {
  static int instance = 0;
  const std::string n = std::to_string(++instance);
  load_voice_device("voice_" + n, "Voice-" + n);
  GameListener game("voice_" + n);
  const auto ms_of = [&](std::size_t samples) {
    return static_cast<double>(samples) * 1000.0 / game.rate();
  };
  keys::testing::KeyRecorder keys;

  ChildProcess player(
      {QUORVANE_SPEECH_PLAYER, "Voice-" + n, std::to_string(kSpeech.count()), "F9"});
  if (GetParam().stall > 0ms) {
    // A third of a second into the speech as the game hears it.
    ASSERT_TRUE(game.wait_until([&](const GameListener::Recording& recording) {
      const auto sound = continuity_of(recording);
      return sound.audible && ms_of(recording.size() - sound.first) >= 330.0;
    }));
    kill(player.pid(), SIGSTOP);
    std::this_thread::sleep_for(GetParam().stall);
    kill(player.pid(), SIGCONT);
  }
  ASSERT_EQ(player.wait(), 0);
  // A key typed after the player has gone arrives after all of its own.
  ASSERT_EQ(ChildProcess({"xdotool", "key", "F10"}).wait(), 0);
  const auto events = keys.wait_for_release("F10");
  ASSERT_TRUE(game.wait_until([&](const GameListener::Recording& recording) {
    return sound_has_ended(recording, game.rate() / 10);
  }));
  const auto recording = game.stop();

  const auto sound = continuity_of(recording);
  ASSERT_TRUE(sound.audible);
  EXPECT_LE(ms_of(sound.longest_silence), 5.0);
  EXPECT_NEAR(ms_of(sound.length()), 2000.0, 20.0);

  // One hold, without a break: down before the first sample reached the game (server time
  // stamps tick in steps of a few ms), held for at least the speech's length, and up no sooner
  // than the end reached the game, less the game's own fragment and its lag on a busy machine.
  const auto holds = holds_of(events, "F9");
  ASSERT_EQ(holds.size(), 1u) << ::testing::PrintToString(keys::testing::key_sequence(events));
  ASSERT_NE(holds[0].up, 0u);
  EXPECT_GE(server_ms_between(holds[0].down, server_time(game.arrival_of(sound.first))), -4);
  EXPECT_GE(server_ms_between(holds[0].down, holds[0].up), kSpeech.count());
  EXPECT_GE(server_ms_between(server_time(game.arrival_of(sound.last)), holds[0].up), -250);
}

INSTANTIATE_TEST_SUITE_P(Player, SpeechContinuityTest,
                         ::testing::Values(Case{"RunningFreely", 0ms}, Case{"Stopped150ms", 150ms},
                                           Case{"Stopped300ms", 300ms}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quorvane::playback_test
