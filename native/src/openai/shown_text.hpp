#pragma once
// What of a text from outside (a server's error message, a reader's quote of the bytes it
// stopped at, a transcript) may be shown to the user: never the API key, and never more of a
// failure than a notice holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Characters of a failure text that are shown; the rest is cut and marked with "…".
inline constexpr std::size_t kShownTextLength = 300;
// Keys shorter than this are masked whole: their first 3 and last 4 characters would be most of
// the key.
inline constexpr std::size_t kShortestPartlyShownKey = 16;

// "sk-…WXYZ": the key's first 3 and last 4 characters around "…"; "…" for a short key.
std::string masked_key(std::string_view key);

// The text with the key masked wherever it holds it, in any of its forms (key_forms.hpp).
std::string masked_text(std::string_view text, std::string_view key);

// The masked text, then cut to kShownTextLength characters.
std::string shown_text(std::string_view text, std::string_view key);

}  // namespace quorvane
