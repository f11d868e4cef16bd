#pragma once
// Speech resampled (linear interpolation) and mapped onto an output device's channels, done in
// full before the stream starts so the output callback only copies.

#include <cstdint>
#include <memory>
#include <vector>

#include "openai/speech_audio.hpp"

namespace quorvane {

using ConvertedSamples = std::shared_ptr<const std::vector<float>>;

ConvertedSamples convert_for_output(const SpeechAudio& speech, std::uint32_t device_sample_rate,
                                    std::uint16_t device_channels);

}  // namespace quorvane
