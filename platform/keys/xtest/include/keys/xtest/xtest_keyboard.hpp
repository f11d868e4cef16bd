#pragma once
// The key-simulation layer on X11, through the XTest extension. Each connection is its own X
// client on $DISPLAY; it tracks the keys it pressed and the keycodes it remapped, and closing it
// releases the one and restores the other before it disconnects (the server keeps XTest keys
// down after their client has gone).

#include <memory>
#include <string>

#include "keys/keyboard.hpp"

namespace keys::xtest {

std::shared_ptr<Keyboard> make_xtest_keyboard();

// From now on SIGTERM, SIGINT and SIGHUP first release every key still held (and restore every
// remapped keycode) through any connection of this process, then end the process as the signal
// would have. A dedicated thread does the work, so it runs whatever the other threads are doing.
// Calling it again does nothing. Fails only if the thread or its pipe cannot be made.
base::Status release_held_keys_on_signals();

// From now on every connection of this process keeps a record, in the owner-only file at `path`,
// of the keys it holds down and the keycodes it remapped, so that the next start can put back
// what a killed run left. First repairs what such a record names on this display: the keys it
// names that are down go up, and the keycodes still carrying the symbols it set get their old
// ones; then the record goes. Fails (the record kept from now on all the same) when an earlier
// record does not read, was made on another display, or the display cannot be opened.
base::Status keep_key_record(const std::string& path);

}  // namespace keys::xtest
