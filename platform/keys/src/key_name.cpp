/*
 * Turns a Key into the text that names it in journals and messages: a NamedKey is looked up in a
 * table indexed by its enum value, and a character key becomes that character encoded as UTF-8.
 */
#include <iterator>

#include "keys/keyboard.hpp"

namespace keys {

namespace {

// Must list the names in the same order as NamedKey, because the enum value is the index.
constexpr const char* kNames[] = {
    "Control",   "Shift",  "Alt",  "Meta", "Return", "Tab",      "Escape", "Space",
    "Backspace", "Delete", "Home", "End",  "PageUp", "PageDown", "Up",     "Down",
    "Left",      "Right",  "F1",   "F2",   "F3",     "F4",       "F5",     "F6",
    "F7",        "F8",     "F9",   "F10",  "F11",    "F12",      "F13",    "F14",
    "F15",       "F16",    "F17",  "F18",  "F19",    "F20",
};
// Catches only a count that differs from the enum, not two names swapped.
static_assert(std::size(kNames) == static_cast<std::size_t>(NamedKey::F20) + 1);

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes for U+0080 to U+07FF: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string key_name(const Key& key) {
  if (const auto* named = std::get_if<NamedKey>(&key.value)) {
    return kNames[static_cast<int>(*named)];
  }
  std::string out;
  append_utf8(out, std::get<char32_t>(key.value));
  return out;
}

}  // namespace keys
