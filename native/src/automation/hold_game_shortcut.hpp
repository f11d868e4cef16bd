#pragma once
// Holding the game's push-to-talk keys: the text is read with the game-key grammar, and the keys
// are held through the key-simulation layer until the returned guard is destroyed.

#include <memory>
#include <string_view>

#include "automation/simulated_key.hpp"
#include "base/result.hpp"
#include "keys/key_guard.hpp"
#include "keys/keyboard.hpp"

namespace quorvane {

// The keys held through one connection. Destroying it runs release_held_keys. Without a
// connection (a blank text) it holds nothing.
class HeldKeys : public keys::KeyGuard {
 public:
  HeldKeys() = default;
  HeldKeys(SimulatedShortcut pressed, std::unique_ptr<keys::Connection> connection)
      : pressed_(std::move(pressed)), connection_(std::move(connection)) {}
  ~HeldKeys() override;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  const SimulatedShortcut& pressed() const { return pressed_; }

 private:
  friend void release_held_keys(HeldKeys& held);
  SimulatedShortcut pressed_;
  std::unique_ptr<keys::Connection> connection_;
};

// Releases the keys from the last pressed to the first, 12 ms apart, ignoring failures; then
// closes the connection. Never fails; a second call does nothing.
void release_held_keys(HeldKeys& held);

// A blank text presses nothing. A text that does not parse fails with the grammar's message
// before the layer is touched. Otherwise a connection is opened and the keys pressed in order,
// 12 ms apart; a failure closes the connection, which releases the keys already down.
base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(keys::Keyboard& keyboard,
                                                                 std::string_view shortcut);

// The same through a hold seam (playback's); `hold_shortcut_with` is the seam on a real layer.
base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(const keys::HoldShortcut& hold,
                                                                 std::string_view shortcut);
keys::HoldShortcut hold_shortcut_with(std::shared_ptr<keys::Keyboard> keyboard);

}  // namespace quorvane
