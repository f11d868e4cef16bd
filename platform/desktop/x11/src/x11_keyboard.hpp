#pragma once
// The keyboard as the X server sees it: keysym -> keycode, the modifier bit of Num Lock, and
// passive key grabs on the root window that ignore the state of Caps Lock and Num Lock.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"

namespace desktop::x11 {

// The modifier bits a shortcut may name; Super is Mod4 and Alt is Mod1 on every common layout.
constexpr std::uint16_t kShortcutModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Asks the server to send a held key as presses alone instead of press, release, press, ...
// Returns false when the server cannot (no XKB).
bool enable_detectable_auto_repeat(xcb_connection_t* connection);

// desktop::Modifier bits -> X modifier mask.
std::uint16_t x_modifier_mask(std::uint8_t modifiers);

// A snapshot of the server's keyboard mapping and modifier map.
class KeyboardMap {
 public:
  static base::Result<KeyboardMap> fetch(xcb_connection_t* connection);

  // The first keycode that carries `keysym`, searching the unshifted column of every key first.
  std::optional<xcb_keycode_t> keycode_for(std::uint32_t keysym) const;
  // The modifier bit Num Lock sets (0 when the map has none).
  std::uint16_t num_lock_mask() const { return num_lock_mask_; }

 private:
  xcb_keycode_t min_keycode_ = 0;
  std::uint8_t keysyms_per_keycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint16_t num_lock_mask_ = 0;
};

// `mask` with every combination of Caps Lock and Num Lock, `mask` alone first.
std::vector<std::uint16_t> lock_variants(std::uint16_t mask, std::uint16_t num_lock_mask);

enum class GrabOutcome { Grabbed, Taken, Refused };

struct GrabResult {
  GrabOutcome outcome = GrabOutcome::Grabbed;
  std::uint8_t error_code = 0;  // the X error when refused
};

// Grabs `keycode` with each modifier mask of `variants` on `root`. When one grab fails the ones
// already made are undone, so a failure leaves nothing grabbed. BadAccess means another client
// holds that combination.
GrabResult grab_key(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t keycode,
                    const std::vector<std::uint16_t>& variants);
void ungrab_key(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t keycode,
                const std::vector<std::uint16_t>& variants);

}  // namespace desktop::x11
