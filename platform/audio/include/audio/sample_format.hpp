#pragma once
// Sample formats a device can report, with the short names the program shows in its messages.

#include <cstdint>
#include <string_view>

namespace audio {

enum class SampleFormat {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32,
};

// "I16", "F32", "DsdU8", …
std::string_view sample_format_name(SampleFormat format);

// What a device delivers or takes when nobody asks for anything else.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;

  bool operator==(const StreamConfig&) const = default;
};

}  // namespace audio
