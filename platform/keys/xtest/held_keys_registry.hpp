#pragma once
// What every XTest connection of the process holds right now, kept where a signal-time path can
// read it without locks: a press count per keycode, and the original symbols of each keycode that
// is remapped. Updated by the connections; read by the signal release.

#include <X11/Xlib.h>

#include <span>

namespace keys::xtest::registry {

constexpr int kMaxSymbolsPerKeycode = 8;

void pressed(KeyCode code);
void released(KeyCode code);
// `original` are the keycode's symbols before the remap (at most kMaxSymbolsPerKeycode kept).
void remapped(KeyCode code, std::span<const KeySym> original);
void restored(KeyCode code);

// True while some connection holds a key or a remapped keycode.
bool anything_held();

// True once the process is shutting down on a signal: no new key may go down.
bool stopping();
void set_stopping();

// Releases every registered key and restores every remapped keycode on `display`, then syncs.
void release_everything(Display* display);

}  // namespace keys::xtest::registry
