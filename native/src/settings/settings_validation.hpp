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

// Puts every field that would fail its check back to its default, so that the record then
// passes validate_settings. Gives the JSON keys of the fields it reset, in field order. For
// records taken over from elsewhere (the migration), never for the user's own file.
std::vector<std::string_view> reset_invalid_settings(AppSettings& settings);

}  // namespace quorvane
