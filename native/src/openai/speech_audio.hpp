#pragma once
// Decoded speech handed to playback: interleaved 32-bit float samples in -1.0 … 1.0.

#include <cstdint>
#include <vector>

namespace quorvane {

struct SpeechAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

}  // namespace quorvane
