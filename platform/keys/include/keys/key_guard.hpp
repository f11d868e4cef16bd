#pragma once
// Holding the game's push-to-talk keys for the length of a playback: the keys are pressed in the
// given order and stay down until the guard is destroyed, which releases them in reverse order.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "keys/keyboard.hpp"

namespace keys {

class KeyGuard {
 public:
  virtual ~KeyGuard() = default;
};

// Presses `keys` in order (an empty list presses nothing and opens no connection) and returns the
// guard holding them, or the reason they could not be pressed (keys pressed so far are released
// again). `shortcut` is the text the keys were read from, as the user wrote it; it only names
// them in messages.
using HoldShortcut = std::function<base::Result<std::unique_ptr<KeyGuard>>(
    const std::vector<Key>& keys, std::string_view shortcut)>;

}  // namespace keys
