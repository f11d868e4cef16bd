#pragma once
// Puts one symbol on a free keycode so that it types that symbol whatever the modifiers.

#include <X11/Xlib.h>

namespace keys::xtest {

// `keysym` on both levels of the keycode's one group, under the two-level type that takes Caps
// Lock in (ALPHABETIC): Lock then only picks a level, and a client makes no case change of its
// own. Under a type that leaves Lock out, the client would turn é into É. Not synced.
void map_keycode(Display* display, KeyCode code, KeySym keysym);

}  // namespace keys::xtest
