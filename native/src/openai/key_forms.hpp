#pragma once
// Where a text holds the API key, in any form a server or a model may write it in: as it is,
// split by white space or line breaks, with characters percent-encoded (%73, %6b) or written as
// JSON escapes (\u0073, \n between parts), and mixtures of these.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane {

// Keys with fewer characters than this (white space aside) are found only as they are: split
// or escaped, a few characters turn up in ordinary words.
inline constexpr std::size_t kShortestKeyFoundInAnyForm = 16;

// The bytes [begin, end) of a text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Every place the text holds the key, in order and without overlaps; a span runs from the
// first character of the key's first form to the last of its last, escapes included.
std::vector<TextSpan> key_spans(std::string_view text, std::string_view key);

}  // namespace quorvane
