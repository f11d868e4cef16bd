// Speech takes into the README's voice device, recorded from its microphone as a game hears it,
// against the private daemon and display of bench/voice.sh: per take the longest silence inside
// the speech, its length against the reply's, and how the game's push-to-talk key framed it;
// then the same sound played by paplay into the same sink, which is the reference.
//   voice_gaps_probe SPEECH_PLAYER TAKES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "game_listener.hpp"
#include "key_holds.hpp"
#include "played_sound.hpp"
#include "pulse_daemon.hpp"

namespace {

using namespace quorvane::playback_test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// This is both the length of the paplay tone and the length asked of the player program. report()
// calls a take off length when it misses this by more than 1 %, i.e. 20 ms.
constexpr auto kSpeech = 2000ms;
// paplay is sent to the sink by this name; the player program is given kDescription instead.
constexpr const char* kSink = "quorvane_voice";
constexpr const char* kDescription = "Quorvane-Voice";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Take {
  double longest_silence_ms = 0;
  double length_ms = 0;
  std::optional<double> key_down_before_ms, key_up_after_ms;
};

// The listener and key recorder exist before the player starts, so they catch its first sound and
// key event. The take then waits for the player to exit, for its keys and for the sound to end. It
// fails on any of these, or on an inaudible recording.
std::optional<Take> measure(const std::vector<std::string>& argv, bool with_key) {
  GameListener game(kSink);
  std::optional<keys::testing::KeyRecorder> keys;
  if (with_key) keys.emplace();
  ChildProcess player(argv);
  if (player.wait() != 0) return std::nullopt;
  std::vector<keys::testing::KeyEvent> events;
  if (keys) {
    // A key typed after the player has gone arrives after all of its own.
    if (ChildProcess({"xdotool", "key", "F10"}).wait() != 0) return std::nullopt;
    // Waiting for F10's release therefore means every F9 event of the take has been recorded.
    events = keys->wait_for_release("F10");
  }
  // game.rate() / 10 samples is a tenth of a second at the listener's rate.
  if (!game.wait_until([&](const auto& r) { return sound_has_ended(r, game.rate() / 10); })) {
    return std::nullopt;
  }
  const auto sound = continuity_of(game.stop());
  if (!sound.audible) return std::nullopt;
  // E.g. at 48000 Hz a sample is about 0.0208 ms, so 96000 samples of sound give 2000 ms.
  const double ms_per_sample = 1000.0 / game.rate();
  Take take{static_cast<double>(sound.longest_silence) * ms_per_sample,
            static_cast<double>(sound.length()) * ms_per_sample,
            {},
            {}};
  // Key figures are kept only for exactly one F9 hold whose release was recorded. paplay takes
  // record no keys, so both stay empty.
  if (const auto holds = holds_of(events, "F9"); holds.size() == 1 && holds[0].up != 0) {
    take.key_down_before_ms = static_cast<double>(
        server_ms_between(holds[0].down, server_time(game.arrival_of(sound.first))));
    take.key_up_after_ms = static_cast<double>(
        server_ms_between(server_time(game.arrival_of(sound.last)), holds[0].up));
  }
  return take;
}

// Failed takes are only counted, not part of the figures. A take with 2021 ms counts as off
// length, but one with 2019 ms does not.
void report(const char* who, const std::vector<Take>& takes, int failed) {
  int gapped = 0, off_length = 0;
  double worst_silence = 0, shortest = 1e9, longest = 0;
  for (const auto& t : takes) {
    gapped += t.longest_silence_ms > 5.0;
    off_length += std::abs(t.length_ms - ms(kSpeech)) > ms(kSpeech) / 100.0;
    worst_silence = std::max(worst_silence, t.longest_silence_ms);
    shortest = std::min(shortest, t.length_ms);
    longest = std::max(longest, t.length_ms);
  }
  std::printf(
      "%-8s %zu takes (%d failed): %d with a silence over 5 ms (longest %.1f ms), %d off the "
      "length by more than 1 %% (%.1f to %.1f ms of %.0f)\n",
      who, takes.size(), failed, gapped, worst_silence, off_length, shortest, longest, ms(kSpeech));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: voice_gaps_probe SPEECH_PLAYER TAKES\n", stderr);
    return 2;
  }
  const std::string player = argv[1];
  // A TAKES that atoi cannot read gives 0, which becomes one round.
  const int rounds = std::max(1, std::atoi(argv[2]));
  load_voice_device(kSink, kDescription);
  const std::string wav = pulse_test::runtime_dir() + "/speech.wav";
  // The tone is written once, before any take, and every paplay take replays it.
  std::ofstream(wav, std::ios::binary) << tone_wav(kSpeech);

  std::printf(
      "Goal: no silence over 5 ms inside the speech, length within 1 %% of %.0f ms, the "
      "key down before the first sound and up after the last.\n",
      ms(kSpeech));
  // The program's takes run first and paplay's after, into the same sink and for the same number
  // of rounds.
  for (const bool program : {true, false}) {
    std::vector<Take> takes;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
      // The player gets the device description, the speech length in ms ("2000") and F9, which is
      // the key whose holds measure() reads.
      const auto take =
          program ? measure({player, kDescription, std::to_string(kSpeech.count()), "F9"}, true)
                  : measure({"paplay", std::string("--device=") + kSink, wav}, false);
      if (!take) {
        ++failed;
        continue;
      }
      std::printf("%-8s take %2d: longest silence %6.1f ms, length %7.1f ms",
                  program ? "program" : "paplay", round + 1, take->longest_silence_ms,
                  take->length_ms);
      // Both key figures are set together, so checking one is enough.
      if (take->key_down_before_ms) {
        std::printf(
            ", key down %6.1f ms before the first sound reached the game, up %6.1f ms "
            "after the last",
            *take->key_down_before_ms, *take->key_up_after_ms);
      }
      std::printf("\n");
      takes.push_back(*take);
    }
    report(program ? "program" : "paplay", takes, failed);
  }
  return 0;
}
