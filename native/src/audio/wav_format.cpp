/*
 * Holds the conversions that encode_wav and WavBuilder both call, so that the one-shot and
 * streaming paths produce the same bytes: a float sample to a 16-bit integer, a frame count to its
 * length at 16 kHz, and the fixed 44-byte header of a mono 16-bit PCM file.
 */
#include "audio/wav_format.hpp"

#include <cmath>
#include <cstring>

namespace quorvane::wav {

std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  // The cast truncates toward zero, so 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16383.
  return static_cast<std::int16_t>(clamped * 32767.0f);
}

std::size_t resampled_length(std::size_t frames, std::uint32_t sample_rate) {
  // For example, 44100 frames at 44100 Hz give exactly 16000, and 1 frame at 48000 Hz rounds up to
  // 1.
  const double exact = std::ceil(static_cast<double>(frames) * 16000.0 / sample_rate);
  std::size_t n = exact >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                      ? std::numeric_limits<std::size_t>::max()
                      : static_cast<std::size_t>(exact);
  // Only zero frames reach 0 here; they still yield one sample.
  return n == 0 ? 1 : n;
}

std::array<std::uint8_t, kHeaderSize> header(std::uint32_t sample_rate, std::uint32_t data_bytes) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  std::uint8_t* out = bytes.data();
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
  put_text("RIFF");
  // The RIFF size counts the bytes after its first 8: the other 36 header bytes plus the data.
  put_u32(36 + data_bytes);
  put_text("WAVE");
  put_text("fmt ");
  put_u32(16);
  put_u16(1);  // integer PCM
  put_u16(1);  // channels
  put_u32(sample_rate);
  put_u32(sample_rate * 2);  // bytes per second
  put_u16(2);                // bytes per frame
  put_u16(16);               // bits per sample
  put_text("data");
  put_u32(data_bytes);
  return bytes;
}

}  // namespace quorvane::wav
