/*
 * Reads the server's keyboard and modifier maps into a KeyboardMap, turns desktop modifier bits
 * into X masks, and makes or undoes passive grabs on the root window. A grab takes three steps:
 * fetch a map, look up the keycode of a keysym, then pass lock_variants, built from the map's Num
 * Lock bit, to grab_key. ungrab_key with the same variants list undoes exactly those grabs.
 * Detectable auto-repeat is a separate per-connection setting.
 */
#include "x11_keyboard.hpp"

#include <X11/keysym.h>
// The XKB protocol header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

#include "desktop/shortcut.hpp"

namespace desktop::x11 {
namespace {

// xcb allocates replies and errors with malloc; the unique_ptr frees them on every return path.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The X error code that grab_key reports as Taken rather than Refused.
constexpr std::uint8_t kBadAccess = 10;

}  // namespace

bool enable_detectable_auto_repeat(xcb_connection_t* connection) {
  XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
      nullptr));
  // Without the XKB extension the per-client flag cannot be set.
  if (!use || !use->supported) return false;
  // Passing the flag as both the change mask and the value sets this flag alone and leaves the
  // other per-client flags unchanged.
  const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
      connection,
      xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
  // Success is judged by the flag as the server reports it afterwards, not by the request having
  // been sent.
  return flags && (flags->value & flag) != 0;
}

// Modifier bits other than the four named here are dropped; for example Ctrl|Shift gives
// SHIFT|CONTROL.
std::uint16_t x_modifier_mask(std::uint8_t modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kModCtrl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kModAlt) mask |= XCB_MOD_MASK_1;
  if (modifiers & kModSuper) mask |= XCB_MOD_MASK_4;
  return mask;
}

base::Result<KeyboardMap> KeyboardMap::fetch(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  KeyboardMap map;
  map.min_keycode_ = setup->min_keycode;
  // Keycodes run from min to max inclusive, so min 8 and max 255 give 248 keycodes.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);

  XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
  if (!mapping) return base::fail("the keyboard mapping could not be read from the X server.");
  map.keysyms_per_keycode_ = mapping->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  // The keysyms form one row per keycode with keysyms_per_keycode_ columns each; keycode_for
  // relies on this layout, so it can only be called once this line has run.
  map.keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));

  XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
  if (!modifiers) return base::fail("the modifier map could not be read from the X server.");
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int per_modifier = modifiers->keycodes_per_modifier;
  const std::optional<xcb_keycode_t> num_lock = map.keycode_for(XK_Num_Lock);
  // Scans the eight modifiers in order (Shift, Lock, Control, Mod1 to Mod5) for Num Lock's keycode
  // and keeps the bit of the last one that holds it; Num Lock held under Mod2 (index 4) gives
  // 0x10. With no Num Lock key the loop is skipped and the mask stays 0.
  for (int modifier = 0; num_lock && modifier < 8; ++modifier) {
    for (int i = 0; i < per_modifier; ++i) {
      if (codes[modifier * per_modifier + i] == *num_lock) {
        map.num_lock_mask_ = static_cast<std::uint16_t>(1u << modifier);
      }
    }
  }
  return map;
}

std::optional<xcb_keycode_t> KeyboardMap::keycode_for(std::uint32_t keysym) const {
  // An empty map has zero columns; returning here avoids dividing by zero.
  if (keysyms_per_keycode_ == 0) return std::nullopt;
  const std::size_t keys = keysyms_.size() / keysyms_per_keycode_;
  // The search goes column by column, so a keysym found unshifted on a later key beats the same
  // keysym shifted on an earlier one.
  for (std::size_t column = 0; column < keysyms_per_keycode_; ++column) {
    for (std::size_t key = 0; key < keys; ++key) {
      if (keysyms_[key * keysyms_per_keycode_ + column] == keysym) {
        return static_cast<xcb_keycode_t>(min_keycode_ + key);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::uint16_t> lock_variants(std::uint16_t mask, std::uint16_t num_lock_mask) {
  // The order is mask, mask+Lock, mask+NumLock, then all three; for Ctrl (0x4) with Num Lock at
  // 0x10 this gives 0x4, 0x6, 0x14 and 0x16. Without Num Lock there are two variants.
  std::vector<std::uint16_t> variants{mask, static_cast<std::uint16_t>(mask | XCB_MOD_MASK_LOCK)};
  if (num_lock_mask != 0) {
    variants.push_back(static_cast<std::uint16_t>(mask | num_lock_mask));
    variants.push_back(static_cast<std::uint16_t>(mask | XCB_MOD_MASK_LOCK | num_lock_mask));
  }
  return variants;
}

GrabResult grab_key(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t keycode,
                    const std::vector<std::uint16_t>& variants) {
  std::vector<std::uint16_t> done;
  for (const std::uint16_t variant : variants) {
    // Each grab is checked at once, one round trip per variant, so a failure is seen before the
    // next variant is tried.
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 0, root, variant, keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    // A lost connection with no X error still counts as a failure and is reported as Refused with
    // code 0.
    if (error || xcb_connection_has_error(connection)) {
      // Only the variants already grabbed in this call are undone, so grabs made before this call
      // are left alone.
      ungrab_key(connection, root, keycode, done);
      if (error && error->error_code == kBadAccess) return {GrabOutcome::Taken, kBadAccess};
      return {GrabOutcome::Refused, error ? error->error_code : std::uint8_t{0}};
    }
    done.push_back(variant);
  }
  return {};
}

void ungrab_key(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t keycode,
                const std::vector<std::uint16_t>& variants) {
  // Errors from each ungrab are fetched and freed but not reported, so a variant that was never
  // grabbed is passed over quietly.
  for (const std::uint16_t variant : variants) {
    // Checked so that a stray error never lands in the event queue.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_ungrab_key_checked(connection, keycode, root, variant)));
  }
}

}  // namespace desktop::x11
