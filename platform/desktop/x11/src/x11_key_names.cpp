/*
 * Maps the main-key names of the shortcut grammar to X keysyms. A fixed table of named keys is
 * searched first; names that follow a pattern (KeyA to KeyZ, Digit0 to Digit9, Numpad0 to Numpad9,
 * F1 to F24) are computed as an offset from the first keysym of their run, which works because
 * each run of keysyms is consecutive in the X headers. A name that fits neither gives no value.
 */
#include "x11_key_names.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <charconv>
#include <utility>

namespace desktop::x11 {
namespace {

using Entry = std::pair<std::string_view, std::uint32_t>;

// Named keys. Letters, digits, function keys and the keypad digits follow a pattern and are
// handled below the table.
constexpr std::array kNamedKeys{
    Entry{"Enter", XK_Return},
    Entry{"Tab", XK_Tab},
    Entry{"Space", XK_space},
    Entry{"ArrowUp", XK_Up},
    Entry{"ArrowDown", XK_Down},
    Entry{"ArrowLeft", XK_Left},
    Entry{"ArrowRight", XK_Right},
    Entry{"Home", XK_Home},
    Entry{"End", XK_End},
    Entry{"PageUp", XK_Page_Up},
    Entry{"PageDown", XK_Page_Down},
    Entry{"Insert", XK_Insert},
    Entry{"Delete", XK_Delete},
    Entry{"Backspace", XK_BackSpace},
    Entry{"Escape", XK_Escape},
    Entry{"Backquote", XK_grave},
    Entry{"Minus", XK_minus},
    Entry{"Equal", XK_equal},
    Entry{"BracketLeft", XK_bracketleft},
    Entry{"BracketRight", XK_bracketright},
    Entry{"Backslash", XK_backslash},
    Entry{"Semicolon", XK_semicolon},
    Entry{"Quote", XK_apostrophe},
    Entry{"Comma", XK_comma},
    Entry{"Period", XK_period},
    Entry{"Slash", XK_slash},
    Entry{"IntlBackslash", XK_less},
    Entry{"CapsLock", XK_Caps_Lock},
    Entry{"NumLock", XK_Num_Lock},
    Entry{"ScrollLock", XK_Scroll_Lock},
    Entry{"PrintScreen", XK_Print},
    Entry{"Pause", XK_Pause},
    Entry{"ContextMenu", XK_Menu},
    Entry{"NumpadAdd", XK_KP_Add},
    Entry{"NumpadSubtract", XK_KP_Subtract},
    Entry{"NumpadMultiply", XK_KP_Multiply},
    Entry{"NumpadDivide", XK_KP_Divide},
    Entry{"NumpadDecimal", XK_KP_Decimal},
    Entry{"NumpadEnter", XK_KP_Enter},
    Entry{"NumpadEqual", XK_KP_Equal},
    Entry{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    Entry{"AudioVolumeDown", XF86XK_AudioLowerVolume},
    Entry{"AudioVolumeMute", XF86XK_AudioMute},
    Entry{"MediaPlayPause", XF86XK_AudioPlay},
    Entry{"MediaStop", XF86XK_AudioStop},
    Entry{"MediaTrackNext", XF86XK_AudioNext},
    Entry{"MediaTrackPrevious", XF86XK_AudioPrev},
    Entry{"MediaPlay", XF86XK_AudioPlay},
    Entry{"MediaPause", XF86XK_AudioPause},
    Entry{"IntlRo", XK_kana_RO},
};

// The number after `prefix` when `key` is `prefix` followed by only decimal digits.
std::optional<int> number_after(std::string_view key, std::string_view prefix) {
  // A bare prefix such as "F" has no number, so it is rejected before parsing.
  if (!key.starts_with(prefix) || key.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = key.substr(prefix.size());
  int value = 0;
  // A number too large for int makes from_chars report out of range, so "F99999999999" gives
  // nothing; trailing text such as "F1x" leaves `end` short of the end and is rejected on the next
  // line.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // Leading zeros are refused so each key has one spelling: "F05" and "Digit00" give nothing,
  // while "Digit0" still gives 0.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> keysym_for_key(std::string_view key) {
  // The table is searched in order and wins over the patterns, so "NumpadAdd" is found here and
  // never reaches the Numpad digit rule.
  for (const auto& [name, keysym] : kNamedKeys) {
    if (name == key) return keysym;
  }
  // Lower-case keysyms: the keycode that types "g" unshifted is the G key.
  if (key.size() == 4 && key.starts_with("Key") && key[3] >= 'A' && key[3] <= 'Z') {
    // "KeyG" gives XK_a + 6, which is XK_g.
    return static_cast<std::uint32_t>(XK_a + (key[3] - 'A'));
  }
  // "Digit7" gives XK_0 + 7; "Digit10" parses to 10 and fails the bound.
  if (auto digit = number_after(key, "Digit"); digit && *digit <= 9) {
    return static_cast<std::uint32_t>(XK_0 + *digit);
  }
  if (auto digit = number_after(key, "Numpad"); digit && *digit <= 9) {
    return static_cast<std::uint32_t>(XK_KP_0 + *digit);
  }
  // Function keys start at 1, so "F12" gives XK_F1 + 11, which is XK_F12; "F0" and "F25" give
  // nothing.
  if (auto number = number_after(key, "F"); number && *number >= 1 && *number <= 24) {
    return static_cast<std::uint32_t>(XK_F1 + (*number - 1));
  }
  return std::nullopt;
}

}  // namespace desktop::x11
