#pragma once
// Holding the game's push-to-talk keys for the length of a playback: the keys of a game shortcut
// text are pressed in the written order and stay down until the guard is destroyed, which
// releases them in reverse order.

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.hpp"

namespace keys {

class KeyGuard {
 public:
  virtual ~KeyGuard() = default;
};

// Presses the keys of `shortcut` (a blank text presses nothing) and returns the guard holding
// them, or the reason they could not be pressed (keys pressed so far are released again).
using HoldShortcut =
    std::function<base::Result<std::unique_ptr<KeyGuard>>(std::string_view shortcut)>;

}  // namespace keys
