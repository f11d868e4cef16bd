/*
 * Drives a real X server for tests through separate client connections. XTestKeyboard injects key
 * presses with XTest and remembers which keycodes are down, so its destructor can let them go.
 * OtherClientGrab takes a passive key grab on the root window from its own connection and records
 * whether the server refused it. Almost every request is followed by XSync, so its effect has
 * reached the server before the call returns.
 */
#include "xtest_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace desktop::testing {
namespace {

unsigned num_lock_mask_of(Display* display) {
  unsigned mask = 0;
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  // The modifier map has 8 rows (Shift, Lock, Control, Mod1 to Mod5) of max_keypermod keycodes.
  // The bit is that of a row holding the Num Lock keycode. It stays 0 when the keyboard has no Num
  // Lock keycode or no row holds it.
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (num_lock != 0 && map->modifiermap[modifier * map->max_keypermod + i] == num_lock) {
        // If Num Lock sits on several rows, the last one wins.
        mask = 1u << modifier;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

XTestKeyboard::XTestKeyboard() : display_(XOpenDisplay(nullptr)) {}

XTestKeyboard::~XTestKeyboard() {
  if (!display_) return;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    // Releases in reverse order of pressing, so after press_all of Ctrl, Shift and g, g goes up
    // before the modifiers.
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  XSync(display_, False);
  XCloseDisplay(display_);
}

KeyCode XTestKeyboard::keycode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

void XTestKeyboard::press(KeySym keysym) {
  const KeyCode code = keycode(keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  // Syncs so the server has the press before the test goes on, and only then counts the key as
  // held.
  XSync(display_, False);
  held_.push_back(code);
}

void XTestKeyboard::release(KeySym keysym) {
  const KeyCode code = keycode(keysym);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  // Drops every entry of this keycode, so a key pressed twice is forgotten after one release.
  held_.erase(std::remove(held_.begin(), held_.end(), code), held_.end());
}

void XTestKeyboard::tap(KeySym keysym) {
  press(keysym);
  release(keysym);
}

void XTestKeyboard::press_all(const std::vector<KeySym>& keysyms) {
  for (const KeySym keysym : keysyms) press(keysym);
}

void XTestKeyboard::set_auto_repeat(unsigned delay_ms, unsigned interval_ms) {
  XKeyboardControl control{};
  control.auto_repeat_mode = AutoRepeatModeOn;
  XChangeKeyboardControl(display_, KBAutoRepeatMode, &control);
  // Repeat is switched on in the core protocol first, because the rate alone does not enable it;
  // delay and interval are in milliseconds.
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_ms, interval_ms);
  XSync(display_, False);
}

unsigned XTestKeyboard::lock_mask(KeySym lock_key) const {
  // Caps Lock is the core Lock bit; any other key is treated as Num Lock, whose bit depends on the
  // server's modifier map.
  return lock_key == XK_Caps_Lock ? LockMask : num_lock_mask_of(display_);
}

bool XTestKeyboard::lock_is_on(KeySym lock_key) const {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return (state.locked_mods & lock_mask(lock_key)) != 0;
}

void XTestKeyboard::set_lock(KeySym lock_key, bool on) {
  // Taps only when the state differs, so asking twice for the same state changes nothing.
  if (lock_is_on(lock_key) != on) tap(lock_key);
}

OtherClientGrab::OtherClientGrab(KeySym keysym, unsigned mask)
    : display_(XOpenDisplay(nullptr)), mask_(mask) {
  if (!display_) return;
  keycode_ = XKeysymToKeycode(display_, keysym);
  // Static because the error handler is a plain function pointer and cannot capture; it is reset
  // for each grab.
  static bool refused = false;
  refused = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    refused = true;
    return 0;
  });
  XGrabKey(display_, keycode_, mask, DefaultRootWindow(display_), False, GrabModeAsync,
           GrabModeAsync);
  // Syncs before the old handler comes back, so a refusal of the grab reaches this handler.
  XSync(display_, False);
  XSetErrorHandler(previous);
  ok_ = !refused;
}

OtherClientGrab::~OtherClientGrab() {
  if (!display_) return;
  // Given back before the next request of anyone else, not whenever the server sees the close.
  if (ok_) XUngrabKey(display_, keycode_, mask_, DefaultRootWindow(display_));
  XSync(display_, False);
  XCloseDisplay(display_);
}

unsigned num_lock_mask() {
  Display* display = XOpenDisplay(nullptr);
  // 0 when no display can be opened, the same as a server without Num Lock.
  if (!display) return 0;
  const unsigned mask = num_lock_mask_of(display);
  XCloseDisplay(display);
  return mask;
}

}  // namespace desktop::testing
