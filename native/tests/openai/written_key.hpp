#pragma once
// The API key as a server or a model may write it back: percent-encoded or JSON-escaped.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace quorvane::test {

// Each byte as %XX, in upper or lower case hex.
inline std::string percent_encoded(std::string_view text, bool upper = true) {
  std::string out;
  for (const char c : text) {
    char code[4];
    std::snprintf(code, sizeof code, upper ? "%%%02X" : "%%%02x", static_cast<unsigned char>(c));
    out += code;
  }
  return out;
}

// Each character as a JSON \uXXXX escape, a surrogate pair beyond U+FFFF.
inline std::string json_escaped(std::string_view text, bool upper = false) {
  std::string out;
  const auto unit = [&](unsigned value) {
    char code[16];
    std::snprintf(code, sizeof code, upper ? "\\u%04X" : "\\u%04x", value);
    out += code;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = base::decode_code_point(text, pos);
    if (c.value >= 0x10000) {
      unit(0xD800 + ((c.value - 0x10000) >> 10));
      unit(0xDC00 + ((c.value - 0x10000) & 0x3FF));
    } else {
      unit(c.value);
    }
    pos += c.length;
  }
  return out;
}

}  // namespace quorvane::test
