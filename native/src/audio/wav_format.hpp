#pragma once
// What encode_wav and WavBuilder share: the 16-bit conversion of a sample, the length of a take
// resampled to 16 kHz, and the 44-byte header of a mono 16-bit PCM file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvane::wav {

inline constexpr std::size_t kHeaderSize = 44;
// The sizes in the header are 32-bit: the most data bytes it can announce, and samples.
inline constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;
inline constexpr std::uint64_t kMaxSamples = kMaxDataBytes / 2;
inline constexpr const char* kTooLong = "the recording is too long for a WAV file";

// Clamped to -1..1, scaled by 32767 and truncated; not a number gives 0.
std::int16_t to_pcm16(float sample);
// ceil(frames * 16000 / rate), saturating, and at least 1.
std::size_t resampled_length(std::size_t frames, std::uint32_t sample_rate);
std::array<std::uint8_t, kHeaderSize> header(std::uint32_t sample_rate, std::uint32_t data_bytes);

}  // namespace quorvane::wav
