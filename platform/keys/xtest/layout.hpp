#pragma once
// The active keyboard layout as the server sees it: for each character, the keycode that types it
// in the active group at level 1 or 2 (with Shift), taking the locked modifiers (Caps Lock,
// Num Lock) into account; and the keycodes that carry no symbol, free to be remapped.

#include <X11/Xlib.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace keys::xtest {

struct Stroke {
  KeyCode code = 0;
  bool shift = false;  // Shift must be held for the character
};

class Layout {
 public:
  // Reads the map and the keyboard state; fails (nullopt) when the server has no XKB.
  static std::optional<Layout> read(Display* display);

  std::optional<Stroke> find(char32_t character) const;
  const std::vector<KeyCode>& free_keycodes() const { return free_; }

 private:
  std::unordered_map<char32_t, Stroke> strokes_;
  std::vector<KeyCode> free_;
};

// The keysym that stands for a character in a keymap (a legacy keysym where one exists).
KeySym keysym_for(char32_t character);
// The character a keysym types, or 0; keypad keys and dead keys type none here.
char32_t character_of(KeySym keysym);

}  // namespace keys::xtest
