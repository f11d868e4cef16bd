#pragma once
// Chat delivery: the game's chat is opened with its shortcut, the message typed and sent with
// Return, all on one connection of the key-simulation layer. Blocking: the pauses are sleeps.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "keys/keyboard.hpp"

namespace quorvane {

// The message as one chat line: every line break (CR, LF, CR LF, U+2028, U+2029) and every tab
// becomes one space, since a Return inside the text would send half the message and hand the rest
// to the game as controls, and a Tab would switch the chat channel or move the focus away.
std::string chat_line(std::string_view message);

base::Status send_chat_message(keys::Keyboard& keyboard, std::string_view chat_shortcut,
                               std::string_view message);

// The body of the blocking-pool job the translation task starts in chat mode; it owns both texts
// and returns send_chat_message's result unchanged.
base::Status send_chat_task(std::shared_ptr<keys::Keyboard> keyboard, std::string chat_shortcut,
                            std::string message);

}  // namespace quorvane
