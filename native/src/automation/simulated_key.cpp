/*
 * Reads shortcut texts such as "Ctrl+Shift+T" into lists of simulated keys.
 * parse_simulated_shortcut splits the text at each '+', trims each part and hands it to
 * parse_simulated_key, which first looks the part up case-insensitively among the named keys and
 * otherwise accepts it if it is exactly one character, folding ASCII capitals to lower case. The
 * first part that fails ends the parse with its message.
 */
#include "automation/simulated_key.hpp"

#include <string>
#include <utility>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

using keys::NamedKey;

// Several spellings may name one key; the input is uppercased before lookup, so every entry here
// must be written in capitals.
constexpr std::pair<std::string_view, NamedKey> kAcceptedNames[] = {
    {"CTRL", NamedKey::Control},
    {"CONTROL", NamedKey::Control},
    {"SHIFT", NamedKey::Shift},
    {"ALT", NamedKey::Alt},
    {"OPTION", NamedKey::Alt},
    {"META", NamedKey::Meta},
    {"SUPER", NamedKey::Meta},
    {"CMD", NamedKey::Meta},
    {"COMMAND", NamedKey::Meta},
    {"ENTER", NamedKey::Return},
    {"RETURN", NamedKey::Return},
    {"TAB", NamedKey::Tab},
    {"ESC", NamedKey::Escape},
    {"ESCAPE", NamedKey::Escape},
    {"SPACE", NamedKey::Space},
    {"BACKSPACE", NamedKey::Backspace},
    {"DELETE", NamedKey::Delete},
    {"HOME", NamedKey::Home},
    {"END", NamedKey::End},
    {"PAGEUP", NamedKey::PageUp},
    {"PAGEDOWN", NamedKey::PageDown},
    {"UP", NamedKey::Up},
    {"ARROWUP", NamedKey::Up},
    {"DOWN", NamedKey::Down},
    {"ARROWDOWN", NamedKey::Down},
    {"LEFT", NamedKey::Left},
    {"ARROWLEFT", NamedKey::Left},
    {"RIGHT", NamedKey::Right},
    {"ARROWRIGHT", NamedKey::Right},
    {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
    {"F13", NamedKey::F13},
    {"F14", NamedKey::F14},
    {"F15", NamedKey::F15},
    {"F16", NamedKey::F16},
    {"F17", NamedKey::F17},
    {"F18", NamedKey::F18},
    {"F19", NamedKey::F19},
    {"F20", NamedKey::F20},
};

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; bytes of multi-byte characters are left alone, so valid UTF-8
    // stays valid.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The one scalar value of a text that holds exactly one, well-formed.
bool single_scalar_value(std::string_view text, char32_t& out) {
  // Once the text is valid UTF-8 holding a single scalar value, its length alone (1 to 4 bytes)
  // tells which decoding below applies.
  if (text.empty() || !base::is_valid_utf8(text) || base::count_scalar_values(text) != 1) {
    return false;
  }
  // Going through unsigned char keeps bytes at or above 0x80 from sign-extending into the shifts.
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
  };
  switch (text.size()) {
    case 1:
      out = byte(0);
      break;
    case 2:
      // For example the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
      out = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
      break;
    case 3:
      out = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
      break;
    default:
      out = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
            (byte(3) & 0x3F);
      break;
  }
  return true;
}

}  // namespace

base::Result<SimulatedKey> parse_simulated_key(std::string_view name) {
  if (name.empty()) return base::fail("A shortcut key cannot be empty.");
  // The uppercase copy is used only for the table; the character fallback reads the name as given.
  const std::string upper = ascii_upper(name);
  for (const auto& [accepted, key] : kAcceptedNames) {
    if (accepted == upper) return SimulatedKey{key};
  }
  char32_t character = 0;
  if (single_scalar_value(name, character)) {
    // Only ASCII capitals are folded, so "T" and "t" give the same key while other letters stay as
    // typed.
    if (character >= U'A' && character <= U'Z') character = character - U'A' + U'a';
    return SimulatedKey{character};
  }
  // The name is sanitized before being quoted back, since it may not be valid UTF-8.
  return base::fail("Unsupported simulated key \xE2\x80\x9C" + base::sanitize_utf8(name) +
                    "\xE2\x80\x9D.");
}

base::Result<SimulatedShortcut> parse_simulated_shortcut(std::string_view text) {
  SimulatedShortcut keys;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    // When no '+' remains, plus - start wraps around and substr clamps it to the rest of the text.
    const std::string_view part = base::trim_white_space(text.substr(start, plus - start));
    // Empty parts are skipped, so "Ctrl + T" and "Ctrl+T+" both give the same two keys.
    if (!part.empty()) {
      auto key = parse_simulated_key(part);
      if (!key.ok()) return key.failure();
      keys.push_back(*key);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached by a text that is blank or made only of '+' and spaces.
  if (keys.empty()) return base::fail("A simulated shortcut must contain at least one key.");
  return keys;
}

}  // namespace quorvane
