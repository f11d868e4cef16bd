// Plays the test tone the way a voice take does (play_speech on the sound server, the game's
// push-to-talk key held through XTest) and exits: 0 once it has been played, 1 with the error.
// A process of its own, so that a test can stop it while it plays.
//   speech_player OUTPUT_DEVICE MILLISECONDS PUSH_TO_TALK_KEY
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/pulse/pulse_host.hpp"
#include "automation/hold_game_shortcut.hpp"
#include "keys/xtest/xtest_keyboard.hpp"
#include "playback/play_speech.hpp"
#include "played_sound.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: speech_player OUTPUT_DEVICE MILLISECONDS PUSH_TO_TALK_KEY\n", stderr);
    return 2;
  }
  quorvane::AppSettings settings;
  settings.outputDevice = argv[1];
  settings.hearOutput = false;
  settings.gamePttHotkey = argv[3];
  const quorvane::PlaybackLayers layers{
      audio::pulse::make_pulse_host(),
      quorvane::hold_shortcut_with(keys::xtest::make_xtest_keyboard())};
  const auto played = quorvane::play_speech(
      layers, quorvane::playback_test::tone(std::chrono::milliseconds(std::atoi(argv[2]))),
      settings);
  if (!played.ok()) {
    std::fprintf(stderr, "%s\n", played.error().c_str());
    return 1;
  }
  return 0;
}
