#pragma once
// The game-key grammar: key names joined by "+", pressed in the written order and released in
// reverse. Pure parsing into the key-simulation layer's own keys; pressing them is that layer's
// job.

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "keys/keyboard.hpp"

namespace quorvane {

// A named key, or the key that produces one character in the layout active when it is pressed.
using SimulatedKey = keys::Key;
using SimulatedShortcut = std::vector<SimulatedKey>;  // at least one key, in press order

// One key name, already trimmed by the caller.
base::Result<SimulatedKey> parse_simulated_key(std::string_view name);

// A whole game shortcut text: split at "+", each part trimmed, empty parts skipped.
base::Result<SimulatedShortcut> parse_simulated_shortcut(std::string_view text);

}  // namespace quorvane
