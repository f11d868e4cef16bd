#pragma once
// Turns a take as the microphone delivered it (interleaved 32-bit floats, any channel count and
// rate) into an in-memory WAV file: mono, 16000 Hz, 16-bit integer PCM.

#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace quorvane {

inline constexpr std::uint32_t kWavSampleRate = 16000;

base::Result<std::vector<std::uint8_t>> encode_wav(std::vector<float> samples,
                                                   std::uint16_t channels,
                                                   std::uint32_t sample_rate);

}  // namespace quorvane
