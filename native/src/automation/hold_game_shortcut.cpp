/*
 * Presses a list of keys through one keyboard connection and hands back a guard whose destruction
 * releases them in reverse order. The two hold_game_shortcut overloads share the blank check and
 * the parsing and differ only in who presses the keys: this file's hold_keys directly, or a hold
 * callback. hold_shortcut_with turns hold_keys on a given layer into such a callback.
 */
#include "automation/hold_game_shortcut.hpp"

#include <thread>

#include "automation/key_pauses.hpp"
#include "base/utf8.hpp"

namespace quorvane {
namespace {

base::Result<std::unique_ptr<keys::KeyGuard>> hold_keys(keys::Keyboard& keyboard,
                                                        const SimulatedShortcut& keys,
                                                        std::string_view shortcut) {
  // An empty list gets a guard with no connection, so the layer is never opened and the destructor
  // does nothing.
  if (keys.empty()) return std::unique_ptr<keys::KeyGuard>(std::make_unique<HeldKeys>());
  auto connection = keyboard.open();
  if (!connection) return base::fail("Could not connect to system input: " + connection.error());
  for (const auto& key : keys) {
    if (auto pressed = (*connection)->press(key); !pressed) {
      // Dropping the connection releases what it pressed so far.
      return base::fail("Could not press " + std::string(shortcut) + ": " + pressed.error());
    }
    // Each press is given time to be seen before the next key goes down.
    std::this_thread::sleep_for(kKeyPause);
  }
  return std::unique_ptr<keys::KeyGuard>(std::make_unique<HeldKeys>(keys, std::move(*connection)));
}

}  // namespace

HeldKeys::~HeldKeys() { release_held_keys(*this); }

void release_held_keys(HeldKeys& held) {
  // A default guard, or one already released, has no connection; this is what makes a second call
  // do nothing.
  if (!held.connection_) return;
  for (auto it = held.pressed_.rbegin(); it != held.pressed_.rend(); ++it) {
    (void)held.connection_->release(*it);
    std::this_thread::sleep_for(kKeyPause);
  }
  held.connection_.reset();
  held.pressed_.clear();
}

base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(keys::Keyboard& keyboard,
                                                                 std::string_view shortcut) {
  // Checked before parsing, because the parser rejects a blank text; here a blank text means
  // holding nothing.
  if (base::trim_white_space(shortcut).empty()) {
    return std::unique_ptr<keys::KeyGuard>(std::make_unique<HeldKeys>());
  }
  auto keys = parse_simulated_shortcut(shortcut);
  if (!keys) return keys.failure();
  return hold_keys(keyboard, *keys, shortcut);
}

base::Result<std::unique_ptr<keys::KeyGuard>> hold_game_shortcut(const keys::HoldShortcut& hold,
                                                                 std::string_view shortcut) {
  if (base::trim_white_space(shortcut).empty()) {
    return std::unique_ptr<keys::KeyGuard>(std::make_unique<HeldKeys>());
  }
  auto keys = parse_simulated_shortcut(shortcut);
  if (!keys) return keys.failure();
  return hold(*keys, shortcut);
}

keys::HoldShortcut hold_shortcut_with(std::shared_ptr<keys::Keyboard> keyboard) {
  // The callback owns a share of the keyboard, so the layer lives as long as the callback does.
  return [keyboard = std::move(keyboard)](const std::vector<keys::Key>& keys,
                                          std::string_view shortcut) {
    return hold_keys(*keyboard, keys, shortcut);
  };
}

}  // namespace quorvane
