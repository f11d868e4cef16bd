/*
 * Makes the test sound and judges what came back. tone gives a 440 Hz sine at 0.3 of full scale as
 * 24 kHz mono float speech. tone_wav wraps the same samples as a 16-bit PCM WAV. audible and
 * continuity_of read a 16-bit recording against a fixed silence threshold.
 */
#include "played_sound.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace quorvane::playback_test {

namespace {

constexpr std::uint32_t kRate = 24000;
constexpr double kFrequency = 440.0;
constexpr double kLevel = 0.3;
// Below a tenth of a per cent of full scale: silence, or the tone at a zero crossing.
constexpr int kSilence = 32;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

SpeechAudio tone(std::chrono::milliseconds length) {
  SpeechAudio speech{{}, kRate, 1};
  // 250 ms gives 250 * 24000 / 1000 = 6000 samples, and any fraction of a sample is truncated.
  const auto count = static_cast<std::size_t>(length.count()) * kRate / 1000;
  speech.samples.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    speech.samples.push_back(static_cast<float>(
        kLevel * std::sin(2.0 * std::numbers::pi * kFrequency * static_cast<double>(i) / kRate)));
  }
  return speech;
}

std::string tone_wav(std::chrono::milliseconds length) {
  const auto speech = tone(length);
  const auto data_bytes = static_cast<std::uint32_t>(speech.samples.size() * 2);
  std::string out = "RIFF";
  // The RIFF size counts everything after this field: 36 header bytes plus the data.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  for (float v : speech.samples) {
    put_le(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767.0f)), 2);
  }
  return out;
}

bool audible(std::int16_t sample) { return std::abs(static_cast<int>(sample)) > kSilence; }

Continuity continuity_of(const std::vector<std::int16_t>& mono) {
  Continuity result;
  std::size_t silent_run = 0;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    if (!audible(mono[i])) {
      ++silent_run;
      continue;
    }
    if (!result.audible) {
      result.audible = true;
      result.first = i;
    } else if (silent_run > result.longest_silence) {
      result.longest_silence = silent_run;
    }
    result.last = i;
    silent_run = 0;
  }
  return result;
}

}  // namespace quorvane::playback_test
