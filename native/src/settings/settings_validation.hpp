#pragma once
// Whether a settings record may be used: the shortcuts, the game keys, three length limits, the
// voice and the vibe, checked in a fixed order. Reads the record only.

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

inline constexpr std::size_t kMaxGameNameLength = 80;         // code points
inline constexpr std::size_t kMaxCustomPromptLength = 12000;  // code points
inline constexpr std::size_t kMaxApiKeyLength = 500;          // code points

// Success, or the sentence for the first check that fails.
base::Status validate_settings(const AppSettings& settings);

// Lengths (in code points) of the texts that validate_settings does not bound (the voice and
// the vibe are bounded by their tables). A record from
// the page must keep within them before anything else looks at it: a huge text would be
// parsed, quoted back in a message and written to the file.
inline constexpr std::size_t kMaxShortcutTextLength = 100;
inline constexpr std::size_t kMaxDeviceNameLength = 500;
inline constexpr std::size_t kMaxModelNameLength = 200;

// Success, or "{Field} must be {limit} characters or fewer." for the first text past its limit.
base::Status check_text_lengths(const AppSettings& settings);

// Puts every field that would fail its check back to its default, so that the record then
// passes validate_settings. Gives the JSON keys of the fields it reset, in field order. For
// records taken over from elsewhere (the migration), never for the user's own file.
std::vector<std::string_view> reset_invalid_settings(AppSettings& settings);

}  // namespace quorvane
