/*
 * Builds the device-ready samples in one pass. Each output frame j reads input position
 * j·in_rate/out_rate and interpolates linearly between the two nearest input frames. Channels are
 * mapped by comparing the input and device channel counts. The result is a shared, immutable
 * vector the output callback only reads.
 */
#include "playback/convert_for_output.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

std::size_t saturating_count(double value) {
  if (!(value >= 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

ConvertedSamples convert_for_output(const SpeechAudio& speech, std::uint32_t device_sample_rate,
                                    std::uint16_t device_channels) {
  const auto& in = speech.samples;
  const std::size_t in_channels = std::max<std::size_t>(speech.channels, 1);
  const std::size_t frames = in.size() / in_channels;
  const double in_rate = std::max<std::uint32_t>(speech.sample_rate, 1);
  const double out_rate = std::max<std::uint32_t>(device_sample_rate, 1);
  const std::size_t out_channels = std::max<std::size_t>(device_channels, 1);
  const std::size_t last = frames == 0 ? 0 : frames - 1;
  // At least one frame: 10 input frames going from 24000 Hz to 48000 Hz give ceil(20) = 20.
  const std::size_t out_frames = std::max<std::size_t>(
      1, saturating_count(std::ceil(static_cast<double>(frames) * out_rate / in_rate)));

  auto sample_at = [&](std::size_t index) { return index < in.size() ? in[index] : 0.0f; };
  auto frame_mean = [&](std::size_t frame) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < in_channels; ++c) sum += sample_at(frame * in_channels + c);
    return sum / static_cast<float>(in_channels);
  };

  auto out = std::make_shared<std::vector<float>>();
  out->reserve(out_frames * out_channels);
  for (std::size_t j = 0; j < out_frames; ++j) {
    const double pos = static_cast<double>(j) * in_rate / out_rate;
    const double floor = std::floor(pos);
    const float frac = static_cast<float>(pos - floor);
    const std::size_t f = saturating_count(floor);
    const std::size_t i0 = std::min(f, last);
    // Clamped to the last frame, so the tail repeats the final input frame instead of reading past
    // it.
    const std::size_t i1 = std::min(f + 1, last);
    for (std::size_t k = 0; k < out_channels; ++k) {
      float a;
      float b;
      // A channel count of 0 counts as mono here, and mono input feeds every device channel.
      if (speech.channels <= 1) {
        a = sample_at(i0);
        b = sample_at(i1);
      } else if (device_channels <= 1) {
        a = frame_mean(i0);
        b = frame_mean(i1);
      } else {
        // Device channel k takes input channel k, and any surplus device channels repeat the last
        // input channel.
        const std::size_t c = std::min(k, in_channels - 1);
        a = sample_at(i0 * in_channels + c);
        b = sample_at(i1 * in_channels + c);
      }
      out->push_back((b - a) * frac + a);
    }
  }
  return out;
}

}  // namespace quorvane
