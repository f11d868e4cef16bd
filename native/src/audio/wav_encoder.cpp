#include "audio/wav_encoder.hpp"

#include <algorithm>
#include <utility>

#include "audio/wav_format.hpp"

namespace quorvane {
namespace {

// Writes a RIFF/WAVE file of mono 16-bit PCM into memory. The sizes in its header are 32-bit, so
// it refuses a file that would not fit them rather than writing wrapped lengths.
class WavWriter {
 public:
  base::Status start(std::uint32_t sample_rate, std::size_t sample_count) {
    if (sample_count > wav::kMaxSamples) return base::fail(wav::kTooLong);
    sample_rate_ = sample_rate;
    bytes_.reserve(wav::kHeaderSize + sample_count * 2);
    bytes_.assign(wav::kHeaderSize, 0);
    return {};
  }

  // Appends the samples, each converted by `convert`, little-endian.
  template <class Convert>
  void write_samples(const std::vector<float>& samples, Convert convert) {
    const std::size_t start = bytes_.size();
    bytes_.resize(start + samples.size() * 2);
    std::uint8_t* out = bytes_.data() + start;
    for (float sample : samples) {
      const auto bits = static_cast<std::uint16_t>(convert(sample));
      *out++ = static_cast<std::uint8_t>(bits & 0xFF);
      *out++ = static_cast<std::uint8_t>(bits >> 8);
    }
  }

  base::Result<std::vector<std::uint8_t>> finish() {
    const std::size_t data_size = bytes_.size() - wav::kHeaderSize;
    if (data_size > wav::kMaxDataBytes) return base::fail(wav::kTooLong);
    const auto head = wav::header(sample_rate_, static_cast<std::uint32_t>(data_size));
    std::copy(head.begin(), head.end(), bytes_.begin());
    return std::move(bytes_);
  }

 private:
  std::uint32_t sample_rate_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Sums each frame in channel order, from zero, in single precision; then divides.
template <std::uint16_t kFixed>
void mix_frames(const float* in, float* out, std::size_t frames, std::uint16_t channels) {
  const std::uint16_t n = kFixed != 0 ? kFixed : channels;
  const float divisor = static_cast<float>(n);
  for (std::size_t frame = 0; frame < frames; ++frame, in += n) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < n; ++c) sum += in[c];
    out[frame] = sum / divisor;
  }
}

std::vector<float> mix_to_mono(std::vector<float> samples, std::uint16_t channels) {
  if (channels == 1) return samples;
  const std::size_t frames = samples.size() / channels;
  std::vector<float> mono(frames);
  // Stereo is the common microphone layout; a fixed count lets the loop be unrolled.
  if (channels == 2) {
    mix_frames<2>(samples.data(), mono.data(), frames, channels);
  } else {
    mix_frames<0>(samples.data(), mono.data(), frames, channels);
  }
  return mono;
}

// Linear interpolation between neighbouring input frames, without low-pass filtering.
std::vector<float> resample(const std::vector<float>& mono, std::uint32_t sample_rate,
                            std::size_t n) {
  const std::size_t last = mono.size() - 1;
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) {
    const double pos = static_cast<double>(t) * sample_rate / 16000.0;
    std::size_t i0 = static_cast<std::size_t>(pos);
    if (i0 > last) i0 = last;
    const std::size_t i1 = i0 + 1 > last ? last : i0 + 1;
    const float frac = static_cast<float>(pos - static_cast<double>(i0));
    out[t] = (mono[i1] - mono[i0]) * frac + mono[i0];
  }
  return out;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> encode_wav(std::vector<float> samples,
                                                   std::uint16_t channels,
                                                   std::uint32_t sample_rate) {
  if (channels == 0) return base::fail("The microphone reported zero audio channels.");
  if (sample_rate == 0) return base::fail("The microphone reported an invalid sample rate.");
  if (samples.size() % channels != 0) {
    return base::fail("The microphone recording ended with an incomplete audio frame.");
  }
  const std::size_t frames = samples.size() / channels;
  const bool resampling = sample_rate != kWavSampleRate && frames > 0;
  const std::size_t output_count = resampling ? wav::resampled_length(frames, sample_rate) : frames;

  // The size check comes before any work, so an impossible file allocates nothing.
  WavWriter writer;
  if (auto started = writer.start(kWavSampleRate, output_count); !started) {
    return base::fail("Could not encode the recording: " + started.error());
  }
  std::vector<float> mono = mix_to_mono(std::move(samples), channels);
  if (resampling) mono = resample(mono, sample_rate, output_count);
  writer.write_samples(mono, wav::to_pcm16);
  std::vector<float>().swap(mono);
  auto bytes = writer.finish();
  if (!bytes) return base::fail("Could not finish the recording: " + bytes.error());
  return bytes;
}

}  // namespace quorvane
