#include "audio/wav_builder.hpp"

#include <string>
#include <utility>

#include "audio/wav_encoder.hpp"

namespace quorvane {
namespace {

// Two seconds of 16 kHz samples per block; even, so a sample never spans two.
constexpr std::size_t kDataBlock = 1 << 16;

}  // namespace

std::vector<std::string_view> WavFile::pieces() const {
  std::vector<std::string_view> out;
  out.emplace_back(reinterpret_cast<const char*>(header_.data()), header_.size());
  data_.for_each_piece(0, [&](std::span<const std::uint8_t> piece) {
    out.emplace_back(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  return out;
}

WavBuilder::WavBuilder(std::uint16_t channels, std::uint32_t sample_rate)
    : channels_(channels), sample_rate_(sample_rate), data_(kDataBlock) {
  if (sample_rate_ != 0) locate_next();
}

void WavBuilder::add(std::span<const float> samples) {
  seen_ += samples.size();
  if (channels_ == 0 || sample_rate_ == 0) return;
  const float* in = samples.data();
  const float* const end = in + samples.size();
  if (channels_ == 1) {
    for (; in != end; ++in) add_frame(*in);
    return;
  }
  // As encode_wav mixes: the sum in channel order from zero, in single precision, then divided.
  // A frame split between two blocks is summed across them.
  const float divisor = static_cast<float>(channels_);
  for (; in_frame_ != 0 && in != end; ++in) {
    sum_ += *in;
    if (++in_frame_ < channels_) continue;
    add_frame(sum_ / divisor);
    sum_ = 0.0f;
    in_frame_ = 0;
  }
  const std::uint16_t n = channels_;
  if (n == 2) {
    // The common microphone layout, unrolled.
    for (; end - in >= 2; in += 2) add_frame((0.0f + in[0] + in[1]) / 2.0f);
  }
  for (; end - in >= n; in += n) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < n; ++c) sum += in[c];
    add_frame(sum / divisor);
  }
  for (; in != end; ++in, ++in_frame_) sum_ += *in;
}

// Frame k is the right neighbour of every output sample whose position lies in [k - 1, k); those
// are written now, exactly as encode_wav interpolates them. The samples past the last frame wait
// for finish(), as only the end of the take says how many there are.
void WavBuilder::add_frame(float mono) {
  const std::size_t k = frames_++;
  if (sample_rate_ == kWavSampleRate) {
    write(mono);
    return;
  }
  while (next_left_ + 1 <= k) {
    const float frac = static_cast<float>(next_position_ - static_cast<double>(next_left_));
    write((mono - previous_) * frac + previous_);
    ++next_;
    locate_next();
  }
  previous_ = mono;
}

void WavBuilder::locate_next() {
  next_position_ = static_cast<double>(next_) * sample_rate_ / 16000.0;
  next_left_ = static_cast<std::size_t>(next_position_);
}

void WavBuilder::write(float sample) {
  // Past what a header can announce the file is refused at the end; nothing more is kept.
  if (written_ >= wav::kMaxSamples) return;
  if (room_.empty()) room_ = data_.room(kDataBlock);
  const auto bits = static_cast<std::uint16_t>(wav::to_pcm16(sample));
  room_[0] = static_cast<std::uint8_t>(bits & 0xFF);
  room_[1] = static_cast<std::uint8_t>(bits >> 8);
  room_ = room_.subspan(2);
  data_.commit(2);
  ++written_;
}

base::Result<WavFile> WavBuilder::finish() {
  if (channels_ == 0) return base::fail("The microphone reported zero audio channels.");
  if (sample_rate_ == 0) return base::fail("The microphone reported an invalid sample rate.");
  if (seen_ % channels_ != 0) {
    return base::fail("The microphone recording ended with an incomplete audio frame.");
  }
  const bool resampling = sample_rate_ != kWavSampleRate && frames_ > 0;
  const std::size_t count = resampling ? wav::resampled_length(frames_, sample_rate_) : frames_;
  if (count > wav::kMaxSamples) {
    return base::fail(std::string("Could not encode the recording: ") + wav::kTooLong);
  }
  if (resampling) {
    // Every sample still to come lies at or past the last frame, so both its neighbours are it.
    const std::size_t last = frames_ - 1;
    for (; next_ < count; ++next_) {
      const double pos = static_cast<double>(next_) * sample_rate_ / 16000.0;
      std::size_t i0 = static_cast<std::size_t>(pos);
      if (i0 > last) i0 = last;
      const float frac = static_cast<float>(pos - static_cast<double>(i0));
      write((previous_ - previous_) * frac + previous_);
    }
    // The whole take has no samples past `count`.
    if (written_ > count) {
      data_.truncate(2 * count);
      written_ = count;
      room_ = {};
    }
  }
  const std::size_t data_bytes = data_.size();
  if (data_bytes > wav::kMaxDataBytes) {
    return base::fail(std::string("Could not finish the recording: ") + wav::kTooLong);
  }
  WavFile file(std::move(data_));
  file.header_ = wav::header(kWavSampleRate, static_cast<std::uint32_t>(data_bytes));
  *this = WavBuilder(channels_, sample_rate_);
  return file;
}

}  // namespace quorvane
