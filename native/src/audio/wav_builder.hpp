#pragma once
// The take's WAV built while its samples arrive: each block the microphone delivers is mixed down,
// resampled and converted at once, so that the release has only the last few samples and the
// header left to write. The file is byte for byte the one encode_wav makes of the whole take.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "audio/block_list.hpp"
#include "audio/wav_format.hpp"
#include "base/result.hpp"

namespace quorvane {

// A finished WAV file, kept where it was written: its header, then its samples in blocks.
class WavFile {
 public:
  std::size_t size() const { return header_.size() + data_.size(); }
  // The file's bytes in order, piece by piece.
  std::vector<std::string_view> pieces() const;

 private:
  friend class WavBuilder;
  explicit WavFile(BlockList<std::uint8_t> data) : data_(std::move(data)) {}
  std::array<std::uint8_t, wav::kHeaderSize> header_{};
  BlockList<std::uint8_t> data_;
};

class WavBuilder {
 public:
  // A builder without a channel count or rate encodes nothing and only fails at the end.
  WavBuilder() : WavBuilder(0, 0) {}
  WavBuilder(std::uint16_t channels, std::uint32_t sample_rate);

  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  // How many interleaved samples it has been given; a frame may be split between two calls.
  std::size_t samples_seen() const { return seen_; }

  void add(std::span<const float> samples);
  // The file, or the sentence encode_wav would give for these samples. The builder is spent.
  base::Result<WavFile> finish();

 private:
  void add_frame(float mono);
  void locate_next();
  void write(float sample);

  std::uint16_t channels_;
  std::uint32_t sample_rate_;
  std::size_t seen_ = 0;
  float sum_ = 0.0f;  // of the frame under way, in channel order
  std::uint16_t in_frame_ = 0;
  std::size_t frames_ = 0;
  float previous_ = 0.0f;  // the last whole frame, mixed down
  // The next output sample at 16 kHz: its index, its position among the input frames and the
  // frame on its left.
  std::size_t next_ = 0;
  double next_position_ = 0.0;
  std::size_t next_left_ = 0;
  std::size_t written_ = 0;
  BlockList<std::uint8_t> data_;
  std::span<std::uint8_t> room_;  // what is left of the last block
};

}  // namespace quorvane
