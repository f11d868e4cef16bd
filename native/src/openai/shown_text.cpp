/*
 * Turns outside text into what may be shown: the key is reduced to its first 3 and last 4
 * characters, that mask is put over every span key_spans finds, and the masked result is cut to
 * kShownTextLength characters. Counting goes by UTF-8 lead bytes, so no cut splits a character.
 */
#include "openai/shown_text.hpp"

#include "base/utf8.hpp"
#include "openai/key_forms.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Bytes taken by the first `count` characters of the text.
std::size_t head_bytes(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size(); ++pos) {
    // Breaks on the lead byte of character count+1, so with count 3 "sk-abc" gives 3, and a text
    // with fewer characters gives its whole size.
    if (starts_character(text[pos]) && seen++ == count) break;
  }
  return pos;
}

// Bytes taken by the last `count` characters of the text.
std::size_t tail_bytes(std::string_view text, std::size_t count) {
  std::size_t pos = text.size();
  for (std::size_t seen = 0; pos > 0 && seen < count;) {
    if (starts_character(text[--pos])) ++seen;
  }
  return text.size() - pos;
}

}  // namespace

std::string masked_key(std::string_view key) {
  if (base::count_scalar_values(key) < kShortestPartlyShownKey) return std::string(kEllipsis);
  std::string masked(key.substr(0, head_bytes(key, 3)));
  masked += kEllipsis;
  masked += key.substr(key.size() - tail_bytes(key, 4));
  return masked;
}

std::string masked_text(std::string_view text, std::string_view key) {
  const std::string mask = masked_key(key);
  std::string out;
  std::size_t from = 0;
  for (const auto& span : key_spans(text, key)) {
    out += text.substr(from, span.begin - from);
    out += mask;
    from = span.end;
  }
  out += text.substr(from);
  return out;
}

std::string shown_text(std::string_view text, std::string_view key) {
  std::string out = masked_text(text, key);
  // The length is measured after masking, so each mask counts toward the limit; "…" is added only
  // when something was cut.
  const std::size_t kept = head_bytes(out, kShownTextLength);
  if (kept < out.size()) {
    out.resize(kept);
    out += kEllipsis;
  }
  return out;
}

}  // namespace quorvane
