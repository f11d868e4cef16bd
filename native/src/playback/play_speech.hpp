#pragma once
// Voice delivery: the speech is played on the chosen output device (and on the default device
// too when the player wants to hear it) while the game's push-to-talk keys are held.

#include <chrono>
#include <memory>

#include "audio/host.hpp"
#include "base/result.hpp"
#include "keys/key_guard.hpp"
#include "openai/speech_audio.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

// The platform layers playback goes through.
struct PlaybackLayers {
  std::shared_ptr<audio::Host> audio;  // null: no sound system at all
  // Holds the game's push-to-talk keys; empty: there is no key simulation, nothing is pressed.
  keys::HoldShortcut hold_keys;
};

// How long playback waits for the speech to finish: its duration as received, plus 8 s.
std::chrono::duration<double> completion_time_out(const SpeechAudio& speech);

// Blocks until the speech has been played or a time-out expired.
base::Status play_speech(const PlaybackLayers& layers, SpeechAudio speech,
                         const AppSettings& settings);

// The body of the blocking-pool job started by the translation task.
base::Status play_speech_task(const PlaybackLayers& layers, SpeechAudio speech,
                              AppSettings settings);

}  // namespace quorvane
