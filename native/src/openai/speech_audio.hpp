#pragma once
// Decoded speech as the speech request yields it and playback takes it.

#include <cstdint>
#include <vector>

namespace quorvane {

struct SpeechAudio {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

}  // namespace quorvane
