#pragma once
// A test sound for playback and what a recording of it shows.

#include <chrono>
#include <cstdint>
#include <vector>

#include "openai/speech_audio.hpp"

namespace quorvane::playback_test {

// A steady 440 Hz tone as the speech service would send it (24 kHz mono): it has no silent run
// of its own, so every silence inside a recording of it was put there by the way it was played.
SpeechAudio tone(std::chrono::milliseconds length);
// The same tone as a 16-bit WAV file's bytes, for players of files.
std::string tone_wav(std::chrono::milliseconds length);

// Where a recording is audible, and its longest silence between the first and the last audible
// sample (all in samples of the recording).
struct Continuity {
  bool audible = false;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t longest_silence = 0;
  std::size_t length() const { return audible ? last - first + 1 : 0; }
};
Continuity continuity_of(const std::vector<std::int16_t>& mono);

// Whether a sample is part of the sound (a recording of the tone drops below this only at its
// zero crossings, for a sample or two).
bool audible(std::int16_t sample);

}  // namespace quorvane::playback_test
