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
// Caps Lock, turned off for a moment by a connection; the release turns it on again.
void caps_lock_taken();
void caps_lock_given_back();

// True while some connection holds a key, a remapped keycode or Caps Lock.
bool anything_held();

// True once the process is shutting down on a signal: no new key may go down.
bool stopping();

// Every key press and remap is sent inside a step, synced before the step ends. A step that starts
// once the stop has begun is refused and must send nothing.
class Step {
 public:
  Step();
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  explicit operator bool() const { return allowed_; }

 private:
  bool allowed_;
};

// Begins the stop: waits for the steps under way, whose requests have then reached the server and
// the registry, and lets no other step start. The process is to end afterwards.
void stop();

// Releases every registered key, restores every remapped keycode and Caps Lock on `display`, then
// syncs.
void release_everything(Display* display);

}  // namespace keys::xtest::registry
