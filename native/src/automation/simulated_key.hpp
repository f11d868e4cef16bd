#pragma once
// The game-key grammar: key names joined by "+", pressed in the written order and released in
// reverse. Pure parsing; pressing the keys is the key-simulation layer's job.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quorvane {

enum class NamedKey : std::uint8_t {
  Control,
  Shift,
  Alt,
  Meta,  // the left Windows logo key
  Return,
  Tab,
  Escape,
  Space,
  Backspace,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
};

// The key that produces this character in the keyboard layout active when it is pressed.
struct CharacterKey {
  char32_t code_point = 0;
  bool operator==(const CharacterKey&) const = default;
};

using SimulatedKey = std::variant<NamedKey, CharacterKey>;
using SimulatedShortcut = std::vector<SimulatedKey>;  // at least one key, in press order

// The key's name for messages and mapping tables ("Control", "F5").
std::string_view named_key_name(NamedKey key);

// One key name, already trimmed by the caller.
base::Result<SimulatedKey> parse_simulated_key(std::string_view name);

// A whole game shortcut text: split at "+", each part trimmed, empty parts skipped.
base::Result<SimulatedShortcut> parse_simulated_shortcut(std::string_view text);

}  // namespace quorvane
