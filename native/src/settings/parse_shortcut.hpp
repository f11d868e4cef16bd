#pragma once
// Reading a stored global-shortcut text (`voiceHotkey`, `chatHotkey`).

#include <string_view>

#include "base/result.hpp"
#include "desktop/shortcut.hpp"

namespace quorvane {

// Trims the text and parses it with the shortcut service's grammar. The error quotes the text as
// given, untrimmed: "Invalid shortcut “{text}”: {cause}".
base::Result<desktop::Shortcut> parse_shortcut(std::string_view text);

}  // namespace quorvane
