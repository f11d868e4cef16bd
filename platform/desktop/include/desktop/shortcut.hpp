#pragma once
// Global keyboard shortcuts: the text grammar, the parsed value and the service that registers
// them system-wide (the service is in shortcut_service.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace desktop {

enum Modifier : std::uint8_t {
  kModAlt = 1 << 0,
  kModCtrl = 1 << 1,
  kModShift = 1 << 2,
  kModSuper = 1 << 3,  // the Windows / Command key
};

// A parsed shortcut: a set of modifiers and exactly one main key. `key` is the key's canonical
// code name in the form of the web's KeyboardEvent.code ("KeyG", "Digit1", "F5", "Space",
// "ArrowUp", "Backquote", "Minus", ...). Two shortcuts are equal when both parts are equal.
struct Shortcut {
  std::uint8_t modifiers = 0;
  std::string key;

  // Stable identifier derived from modifiers and key.
  std::uint32_t id() const;
  std::string to_string() const;  // "Ctrl+Shift+KeyG", for messages
  bool operator==(const Shortcut&) const = default;
};

// The service's grammar: split at every "+", trim each part, modifiers first, one main key last,
// names compared case-insensitively. Does not trim the whole text (callers that must, do).
// The error is a short description of the fault, without a full stop.
base::Result<Shortcut> parse_shortcut_text(std::string_view text);

// Every code name that parse_shortcut_text can give as `key`, so that a backend can check that it
// maps each of them.
std::span<const std::string_view> known_shortcut_key_codes();

}  // namespace desktop
