#pragma once
// Test drivers on the X server: a keyboard that presses keys through XTest as a person would,
// and another X client that grabs a key combination first.

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace desktop::testing {

class XTestKeyboard {
 public:
  XTestKeyboard();   // $DISPLAY
  ~XTestKeyboard();  // lets go of every key still held
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  bool ok() const { return display_ != nullptr; }
  KeyCode keycode(KeySym keysym) const;
  void press(KeySym keysym);
  void release(KeySym keysym);
  void tap(KeySym keysym);
  // Presses in order.
  void press_all(const std::vector<KeySym>& keysyms);
  // Key repeat on with the given delay and interval.
  void set_auto_repeat(unsigned delay_ms, unsigned interval_ms);
  // Caps Lock or Num Lock (`lock_key` XK_Caps_Lock or XK_Num_Lock) on or off, by tapping it.
  void set_lock(KeySym lock_key, bool on);
  bool lock_is_on(KeySym lock_key) const;

 private:
  unsigned lock_mask(KeySym lock_key) const;
  Display* display_ = nullptr;
  std::vector<KeyCode> held_;
};

// Another client holding a passive grab of `keysym` with the modifier mask `mask` on the root
// window, until destroyed.
class OtherClientGrab {
 public:
  OtherClientGrab(KeySym keysym, unsigned mask);
  ~OtherClientGrab();
  OtherClientGrab(const OtherClientGrab&) = delete;
  OtherClientGrab& operator=(const OtherClientGrab&) = delete;
  bool ok() const { return ok_; }

 private:
  Display* display_ = nullptr;
  KeyCode keycode_ = 0;
  unsigned mask_ = 0;
  bool ok_ = false;
};

// The X modifier bit that Num Lock sets on this server.
unsigned num_lock_mask();

}  // namespace desktop::testing
