#pragma once
// The key-simulation layer: a connection through which keys are pressed, released, clicked and
// text is typed into whichever window has the keyboard focus. Destroying a connection releases
// every key still held through it.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace keys {

enum class NamedKey {
  Control,
  Shift,
  Alt,
  Meta,
  Return,
  Tab,
  Escape,
  Space,
  Backspace,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
};

// A named key, or the key that produces one character in the active keyboard layout.
struct Key {
  std::variant<NamedKey, char32_t> value;
  bool operator==(const Key&) const = default;
};

// "Control", "F5", or the character itself in UTF-8.
std::string key_name(const Key& key);

class Connection {
 public:
  virtual ~Connection() = default;
  virtual base::Status press(const Key& key) = 0;
  virtual base::Status release(const Key& key) = 0;
  virtual base::Status click(const Key& key) = 0;
  virtual base::Status type(std::string_view text) = 0;
  // Until end_plain_keys(), keys pressed reach the focused window as themselves: the modifiers
  // still down (the user's, or a shortcut's) are let go and Caps Lock is off. type() lets go of
  // the modifiers on its own. Closing the connection ends it too.
  virtual base::Status begin_plain_keys() = 0;
  virtual void end_plain_keys() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A connection with the layer's default settings.
  virtual base::Result<std::unique_ptr<Connection>> open() = 0;
};

}  // namespace keys
