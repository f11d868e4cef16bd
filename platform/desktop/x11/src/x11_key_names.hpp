#pragma once
// Which X keysym stands for each main-key name of the shortcut grammar.

#include <cstdint>
#include <optional>
#include <string_view>

namespace desktop::x11 {

// The keysym for a canonical key name ("KeyG", "Digit1", "F5", "Backquote", ...), or nothing
// when the name is not one of ours.
std::optional<std::uint32_t> keysym_for_key(std::string_view key);

}  // namespace desktop::x11
