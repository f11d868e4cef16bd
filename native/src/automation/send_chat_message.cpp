/*
 * Delivers a translation into a game's chat over one key-simulation connection: the optional chat
 * shortcut is pressed and released with plain keys, then the message, flattened to a single line
 * by chat_line, is typed and sent with Return. Each step sleeps for the pause the game needs to
 * notice it, and the first failing step ends the call with a message naming what could not be
 * done, closing the connection on the way out.
 */
#include "automation/send_chat_message.hpp"

#include <thread>

#include "automation/key_pauses.hpp"
#include "automation/simulated_key.hpp"
#include "base/utf8.hpp"

namespace quorvane {

std::string chat_line(std::string_view message) {
  // Both separators are three bytes long in UTF-8, which is why a match advances by 3.
  static constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
  static constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
  std::string line;
  line.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const std::string_view rest = message.substr(i);
    // The pair is tested before a lone CR, so "a\r\nb" becomes "a b" with one space rather than
    // two.
    if (rest.starts_with("\r\n")) {
      line += ' ';
      i += 2;
    } else if (rest[0] == '\r' || rest[0] == '\n' || rest[0] == '\t') {
      line += ' ';
      i += 1;
    } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
      line += ' ';
      i += 3;
    } else {
      // Every other byte is copied unchanged, so multi-byte characters pass through intact.
      line += rest[0];
      i += 1;
    }
  }
  return line;
}

base::Status send_chat_message(keys::Keyboard& keyboard, std::string_view chat_shortcut,
                               std::string_view message) {
  // The connection comes first, even before the shortcut is read; every return below closes it,
  // which releases any key of the shortcut still down.
  auto opened = keyboard.open();
  if (!opened) return base::fail("Could not connect to system input: " + opened.error());
  keys::Connection& connection = **opened;

  // With a blank chat shortcut no key is pressed to open the chat; the message is typed straight
  // into whatever has the focus and sent.
  if (!base::trim_white_space(chat_shortcut).empty()) {
    auto keys = parse_simulated_shortcut(chat_shortcut);
    if (!keys) return keys.failure();
    // The game must see its chat key alone: not with the modifiers of the user's own shortcut,
    // which may still be down, nor changed by Caps Lock.
    if (auto plain = connection.begin_plain_keys(); !plain) {
      return base::fail("Could not press " + std::string(chat_shortcut) + ": " + plain.error());
    }
    for (const auto& key : *keys) {
      if (auto pressed = connection.press(key); !pressed) {
        return base::fail("Could not press " + std::string(chat_shortcut) + ": " + pressed.error());
      }
      std::this_thread::sleep_for(kKeyPause);
    }
    // Released from the last key pressed to the first, so modifiers stay down until the main key
    // is up.
    for (auto it = keys->rbegin(); it != keys->rend(); ++it) {
      if (auto released = connection.release(*it); !released) {
        return base::fail("Could not release " + std::string(chat_shortcut) + ": " +
                          released.error());
      }
      std::this_thread::sleep_for(kKeyPause);
    }
    connection.end_plain_keys();
    // The chat box needs longer than a keystroke to open before typing starts.
    std::this_thread::sleep_for(kChatOpenPause);
  }

  if (auto typed = connection.type(chat_line(message)); !typed) {
    return base::fail("Could not type the translation: " + typed.error());
  }
  // Gives the game time to take in the typed text before Return sends it.
  std::this_thread::sleep_for(kBeforeReturnPause);
  if (auto sent = connection.click(keys::Key{keys::NamedKey::Return}); !sent) {
    return base::fail("Could not send the chat message: " + sent.error());
  }
  return {};
}

base::Status send_chat_task(std::shared_ptr<keys::Keyboard> keyboard, std::string chat_shortcut,
                            std::string message) {
  // A missing layer fails with the same prefix as a connection that cannot be opened.
  if (!keyboard) return base::fail("Could not connect to system input: no key simulation layer");
  return send_chat_message(*keyboard, chat_shortcut, message);
}

}  // namespace quorvane
