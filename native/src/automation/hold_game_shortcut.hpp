#pragma once
// Holding the game's push-to-talk keys: the text is read with the game-key grammar, and the keys
// are held through the key-simulation layer until the returned guard is destroyed.

#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "keys/key_guard.hpp"

namespace quorvane {

// A blank text presses nothing. A text that does not parse fails with the grammar's message
// before the layer is touched; otherwise the layer's failure is returned unchanged.
base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(const keys::HoldShortcut& hold,
                                                                 std::string_view shortcut);

}  // namespace quorvane
