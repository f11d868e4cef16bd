/*
 * Decodes UTF-8 one code point at a time through a single helper that every public function loops
 * over. Each step returns the bytes it used (at least one) and whether they formed a valid scalar
 * value. Malformed input advances by its maximal malformed part. This way trimming, counting,
 * validating and sanitizing all agree on the same boundaries, and none of them can stall or read
 * past the end.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace base {
namespace {

// Decodes one code point at text[pos]. Returns the length consumed (>= 1) and sets ok.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& out, bool& ok) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  ok = false;
  out = 0xFFFD;
  if (lead < 0x80) {
    out = lead;
    ok = true;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t min = 0;
  // lo and hi bound only the second byte. The lead byte narrows them to rule out overlongs,
  // surrogates and values past U+10FFFF; every later byte must lie in 80 to BF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out of the two-byte range because they could only encode overlong ASCII.
  // Leads F5 to FF and lone continuation bytes fall through to the one-byte failure.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, min = 0x800;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, min = 0x10000;
    // F0 needs a second byte of at least 90 to avoid overlongs. F4 allows at most 8F, keeping the
    // value at or below U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < length; ++i) {
    // A sequence cut short by the end covers the bytes seen so far. For "a\xE2\x82" at position 1,
    // i reaches 2 at the end of the text, so 2 bytes form one malformed part.
    if (pos + i >= text.size()) return i;
    const std::uint8_t b = byte(pos + i);
    const std::uint8_t first_lo = (i == 1) ? lo : 0x80;
    const std::uint8_t first_hi = (i == 1) ? hi : 0xBF;
    // A bad byte ends the malformed part before itself, so it is read again as the start of the
    // next code point. "\xED\xA0\x80" gives three parts of one byte each.
    if (b < first_lo || b > first_hi) return i;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < min) return length;
  out = value;
  ok = true;
  return length;
}

}  // namespace

DecodedCodePoint decode_code_point(std::string_view text, std::size_t pos) {
  DecodedCodePoint out;
  out.length = decode(text, pos, out.value, out.ok);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Malformed bytes stop the leading scan and count as non-space for the trailing end, so they are
// never trimmed away.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    bool ok;
    const std::size_t n = decode(text, begin, c, ok);
    if (!ok || !is_unicode_white_space(c)) break;
    begin += n;
  }
  // Walk forward remembering where the last non-space ended; trailing scans need the
  // code point boundaries, which only a forward pass knows.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    char32_t c;
    bool ok;
    const std::size_t n = decode(text, pos, c, ok);
    pos += n;
    if (!ok || !is_unicode_white_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    char32_t c;
    bool ok;
    pos += decode(text, pos, c, ok);
  }
  return count;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    bool ok;
    pos += decode(text, pos, c, ok);
    if (!ok) return false;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    bool ok;
    const std::size_t n = decode(text, pos, c, ok);
    if (ok) {
      out.append(text.substr(pos, n));
    } else {
      // U+FFFD encoded in UTF-8.
      out.append("\xEF\xBF\xBD");
    }
    pos += n;
  }
  return out;
}

}  // namespace base
