#pragma once
// Drives the key recorder from a test: starts it on the test's display, waits until it has the
// focus, and reads back the key events it saw and the text they typed. Also the server-side
// checks every test ends with: which keys are down, and the keyboard mapping.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace keys::testing {

struct KeyEvent {
  bool down = false;
  unsigned keycode = 0;
  std::string keysym;      // "Return", "a", "Shift_L", "U20AC" ...
  unsigned long time = 0;  // server milliseconds
  char32_t character = 0;  // 0 when the key types none
  unsigned state = 0;      // modifier mask the client saw with the event
};

class KeyRecorder {
 public:
  // Starts the recorder (path from the build) and waits until it holds the focus.
  KeyRecorder();
  ~KeyRecorder();
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // Reads events until `done` holds for what has been seen or the time is up; returns all seen.
  std::vector<KeyEvent> wait_until(const std::function<bool(const std::vector<KeyEvent>&)>& done,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the release of a key with this keysym name.
  std::vector<KeyEvent> wait_for_release(
      const std::string& keysym, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string pending_;
  std::vector<KeyEvent> events_;
};

// The text the key presses typed (characters of the presses, in order), in UTF-8.
std::string typed_text(const std::vector<KeyEvent>& events);
// "down Return", "up Shift_L", ... in order.
std::vector<std::string> key_sequence(const std::vector<KeyEvent>& events);

// Keycodes the server reports down (XQueryKeymap).
std::vector<unsigned> keys_down();
// The whole core keyboard mapping, to compare before and after.
std::vector<unsigned long> keyboard_mapping();
// setxkbmap with this layout on the test display; false if it failed.
bool set_layout(const std::string& layout);
// A layout and its group to make active (0 = the first).
struct ActiveLayout {
  std::string layout;
  unsigned group = 0;
};
// us, de, and the second group of "us,ru", where no Latin letter is on the active group.
inline const std::vector<ActiveLayout> kLayoutsAndGroups = {{"us", 0}, {"de", 0}, {"us,ru", 1}};

// Locks Caps Lock on or off and makes `group` (0 = the first layout) the active group.
void set_locks(bool caps_lock, unsigned group);
bool caps_lock_on();

std::string utf8(char32_t c);

}  // namespace keys::testing
