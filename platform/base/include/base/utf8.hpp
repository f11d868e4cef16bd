#pragma once
// UTF-8 text helpers shared by every layer: trimming by the Unicode White_Space property,
// counting scalar values, replacing malformed bytes so that JSON writers never throw, and
// reading one code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// One code point read from a text: its value and the bytes it takes (at least 1). A malformed
// sequence reads as U+FFFD, not `ok`, over its maximal malformed part.
struct DecodedCodePoint {
  char32_t value = 0xFFFD;
  std::size_t length = 1;
  bool ok = false;
};

// The code point that starts at text[pos]; pos must be inside the text.
DecodedCodePoint decode_code_point(std::string_view text, std::size_t pos);

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space code points from both ends. Malformed bytes are never trimmed.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values; each malformed byte counts as one.
std::size_t count_scalar_values(std::string_view text);

// True when the text is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every maximal malformed subsequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace base
