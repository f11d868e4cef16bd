#include "audio/wav_encoder.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace quorvane {
namespace {

// Writes a RIFF/WAVE file of mono 16-bit PCM into memory. The sizes in its header are 32-bit, so
// it refuses a file that would not fit them rather than writing wrapped lengths.
class WavWriter {
 public:
  static constexpr std::size_t kHeaderSize = 44;

  base::Status start(std::uint32_t sample_rate, std::size_t sample_count) {
    constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 36;
    if (sample_count > kMaxData / 2) {
      return base::fail("the recording is too long for a WAV file");
    }
    sample_rate_ = sample_rate;
    bytes_.reserve(kHeaderSize + sample_count * 2);
    bytes_.assign(kHeaderSize, 0);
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
    const std::size_t data_size = bytes_.size() - kHeaderSize;
    if (data_size > std::numeric_limits<std::uint32_t>::max() - 36) {
      return base::fail("the recording is too long for a WAV file");
    }
    std::uint8_t* out = bytes_.data();
    const auto put_text = [&](const char(&text)[5]) {
      std::memcpy(out, text, 4);
      out += 4;
    };
    const auto put_u32 = [&](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const auto put_u16 = [&](std::uint16_t value) {
      *out++ = static_cast<std::uint8_t>(value & 0xFF);
      *out++ = static_cast<std::uint8_t>(value >> 8);
    };
    const auto data = static_cast<std::uint32_t>(data_size);
    put_text("RIFF");
    put_u32(36 + data);
    put_text("WAVE");
    put_text("fmt ");
    put_u32(16);
    put_u16(1);  // integer PCM
    put_u16(1);  // channels
    put_u32(sample_rate_);
    put_u32(sample_rate_ * 2);  // bytes per second
    put_u16(2);                 // bytes per frame
    put_u16(16);                // bits per sample
    put_text("data");
    put_u32(data);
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

std::size_t resampled_length(std::size_t frames, std::uint32_t sample_rate) {
  const double exact = std::ceil(static_cast<double>(frames) * 16000.0 / sample_rate);
  std::size_t n = exact >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                      ? std::numeric_limits<std::size_t>::max()
                      : static_cast<std::size_t>(exact);
  return n == 0 ? 1 : n;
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

std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  return static_cast<std::int16_t>(clamped * 32767.0f);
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
  const std::size_t output_count = resampling ? resampled_length(frames, sample_rate) : frames;

  // The size check comes before any work, so an impossible file allocates nothing.
  WavWriter writer;
  if (auto started = writer.start(kWavSampleRate, output_count); !started) {
    return base::fail("Could not encode the recording: " + started.error());
  }
  std::vector<float> mono = mix_to_mono(std::move(samples), channels);
  if (resampling) mono = resample(mono, sample_rate, output_count);
  writer.write_samples(mono, to_pcm16);
  std::vector<float>().swap(mono);
  auto bytes = writer.finish();
  if (!bytes) return base::fail("Could not finish the recording: " + bytes.error());
  return bytes;
}

}  // namespace quorvane
