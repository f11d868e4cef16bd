/*
 * Turns shortcut text such as "ctrl + shift + g" into a Shortcut, which holds a modifier bit set
 * and one canonical key code name, and gives each Shortcut a text form and a numeric id.
 * parse_shortcut_text splits the text at each "+", trims every part and sorts each one with
 * modifier_of or key_code_of. Those helpers compare the ASCII upper-cased part against three
 * tables: key codes, short aliases and modifier names. to_string writes only names the parser
 * accepts, so for any key in the table its output parses back to an equal Shortcut. id hashes the
 * same two fields that equality compares.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"
#include "desktop/shortcut.hpp"

namespace desktop {
namespace {

// Every main key the grammar knows, by its code name. The X11 service maps exactly these.
constexpr std::string_view kKeyCodes[] = {
    "KeyA",
    "KeyB",
    "KeyC",
    "KeyD",
    "KeyE",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyI",
    "KeyJ",
    "KeyK",
    "KeyL",
    "KeyM",
    "KeyN",
    "KeyO",
    "KeyP",
    "KeyQ",
    "KeyR",
    "KeyS",
    "KeyT",
    "KeyU",
    "KeyV",
    "KeyW",
    "KeyX",
    "KeyY",
    "KeyZ",
    "Digit0",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "Backquote",
    "Minus",
    "Equal",
    "BracketLeft",
    "BracketRight",
    "Backslash",
    "Semicolon",
    "Quote",
    "Comma",
    "Period",
    "Slash",
    "Enter",
    "Tab",
    "Space",
    "Backspace",
    "Escape",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "CapsLock",
    "NumLock",
    "ScrollLock",
    "PrintScreen",
    "Pause",
    "ContextMenu",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadDecimal",
    "NumpadEnter",
    "NumpadEqual",
    "AudioVolumeUp",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "MediaPlayPause",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "MediaPlay",
    "MediaPause",
    "IntlBackslash",
    "IntlRo",
};

// Short spellings besides the code names themselves (upper case, as compared).
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"`", "Backquote"},
    {"-", "Minus"},
    {"=", "Equal"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"\\", "Backslash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {",", "Comma"},
    {".", "Period"},
    {"/", "Slash"},
    {"RETURN", "Enter"},
    {"ESC", "Escape"},
    {"DEL", "Delete"},
    {"INS", "Insert"},
    {"UP", "ArrowUp"},
    {"DOWN", "ArrowDown"},
    {"LEFT", "ArrowLeft"},
    {"RIGHT", "ArrowRight"},
    {"PGUP", "PageUp"},
    {"PGDN", "PageDown"},
    {"NUMPADPLUS", "NumpadAdd"},
    {"NUMPADMINUS", "NumpadSubtract"},
    {"NUMPADSTAR", "NumpadMultiply"},
    {"NUMPADSLASH", "NumpadDivide"},
    {"NUMPADDOT", "NumpadDecimal"},
    {"VOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"},
    {"PRTSC", "PrintScreen"},
    {"MENU", "ContextMenu"},
    {"SPACEBAR", "Space"},
};

// Kept upper case because modifier_of compares them with ascii_upper output; synonyms share one
// bit, so "Option+Alt" is just kModAlt.
constexpr std::pair<std::string_view, std::uint8_t> kModifierNames[] = {
    {"ALT", kModAlt},
    {"OPTION", kModAlt},
    {"CTRL", kModCtrl},
    {"CONTROL", kModCtrl},
    {"SHIFT", kModShift},
    {"SUPER", kModSuper},
    {"CMD", kModSuper},
    {"COMMAND", kModSuper},
    // "Command or Control" means Control away from macOS.
    {"CMDORCTRL", kModCtrl},
    {"CMDORCONTROL", kModCtrl},
    {"COMMANDORCTRL", kModCtrl},
    {"COMMANDORCONTROL", kModCtrl},
};

// Only a-z change; every other byte, including each byte of a multi-byte UTF-8 sequence, is copied
// as is, so a non-ASCII part never equals any table entry.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Zero means "not a modifier"; it cannot be mistaken for a match because every bit in the table is
// nonzero.
std::uint8_t modifier_of(std::string_view upper) {
  for (const auto& [name, bit] : kModifierNames) {
    if (name == upper) return bit;
  }
  return 0;
}

// The code name for a key part, or an empty view when the part names no key.
std::string_view key_code_of(std::string_view part) {
  const std::string upper = ascii_upper(part);
  // Fast path for one letter or digit, which is what the recorder writes for those keys.
  if (upper.size() == 1) {
    const char c = upper[0];
    // Depends on the table order: KeyA..KeyZ at indexes 0-25 and Digit0..Digit9 at 26-35. For
    // example "g" becomes 'G', index 6, "KeyG"; "7" gives 26 + 7 = 33, "Digit7". Reordering
    // kKeyCodes breaks this.
    if (c >= 'A' && c <= 'Z') return kKeyCodes[static_cast<std::size_t>(c - 'A')];
    if (c >= '0' && c <= '9') return kKeyCodes[26 + static_cast<std::size_t>(c - '0')];
  }
  // Full code names match in any case: "keyg" and "KeyG" both upper-case to "KEYG". The returned
  // view points into the static table, so it outlives the part.
  for (const std::string_view code : kKeyCodes) {
    if (ascii_upper(code) == upper) return code;
  }
  // Aliases are stored upper case and compared with the upper-cased part, e.g. "esc" becomes
  // "ESC", which gives "Escape"; punctuation is unchanged by upper-casing.
  for (const auto& [alias, code] : kAliases) {
    if (alias == upper) return code;
  }
  return {};
}

// The part goes through base::sanitize_utf8 before it enters the message, between the two fixed
// byte sequences that the tests expect exactly.
base::Failure unknown_key(std::string_view part) {
  return base::fail("unknown key name \xE2\x80\x9C" + base::sanitize_utf8(part) + "\xE2\x80\x9D");
}

}  // namespace

// The same static table, in the order that key_code_of's index arithmetic relies on.
std::span<const std::string_view> known_shortcut_key_codes() { return kKeyCodes; }

base::Result<Shortcut> parse_shortcut_text(std::string_view text) {
  std::vector<std::string_view> parts;
  // At the last part find gives npos; plus - start is then huge, but substr clamps it to the rest
  // of the text. "Ctrl++G" gives "Ctrl", "", "G"; "" gives one empty part; "+" gives two.
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(base::trim_white_space(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  Shortcut shortcut;
  // A single part is handled on its own so that empty text gets "the shortcut is empty" rather
  // than "it has an empty part", and a lone "Ctrl" is refused as having no key.
  if (parts.size() == 1) {
    if (parts[0].empty()) return base::fail("the shortcut is empty");
    if (modifier_of(ascii_upper(parts[0])) != 0) return base::fail("it names no main key");
    const std::string_view code = key_code_of(parts[0]);
    if (code.empty()) return unknown_key(parts[0]);
    shortcut.key = std::string(code);
    return shortcut;
  }

  bool have_key = false;
  for (const std::string_view part : parts) {
    // This check comes before the order check, so "Ctrl+G+" reports the empty part rather than a
    // misplaced key.
    if (part.empty()) return base::fail("it has an empty part");
    // Any part after the key, whether a modifier or a second key, is refused: "Ctrl+G+Shift" and
    // "Ctrl+G+H" both fail at their third part.
    if (have_key) return base::fail("the main key must come last, once, after the modifiers");
    if (const std::uint8_t bit = modifier_of(ascii_upper(part)); bit != 0) {
      // OR-ing makes repeats harmless: "Ctrl+Ctrl+G" has the same modifiers as "Ctrl+G".
      shortcut.modifiers = static_cast<std::uint8_t>(shortcut.modifiers | bit);
      continue;
    }
    const std::string_view code = key_code_of(part);
    if (code.empty()) return unknown_key(part);
    shortcut.key = std::string(code);
    have_key = true;
  }
  // Reached by lists made only of modifiers, such as "Ctrl+Shift".
  if (!have_key) return base::fail("it names no main key");
  return shortcut;
}

std::string Shortcut::to_string() const {
  std::string out;
  // The order is fixed whatever the input order was, so equal shortcuts always print the same
  // text; every name here is also in kModifierNames.
  constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> kOrder = {{
      {kModCtrl, "Ctrl"},
      {kModAlt, "Alt"},
      {kModShift, "Shift"},
      {kModSuper, "Super"},
  }};
  for (const auto& [bit, name] : kOrder) {
    if ((modifiers & bit) != 0) {
      out.append(name);
      out.push_back('+');
    }
  }
  out.append(key);
  return out;
}

// Equal shortcuts always give equal ids. Distinct shortcuts only seldom collide, as with any
// 32-bit hash.
std::uint32_t Shortcut::id() const {
  // FNV-1a over the modifier byte and the key name: stable across runs and builds.
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  // The modifier byte is mixed in first, so Ctrl+G and Shift+G already differ after the first
  // step.
  mix(modifiers);
  for (const char c : key) mix(static_cast<std::uint8_t>(c));
  return hash;
}

}  // namespace desktop
