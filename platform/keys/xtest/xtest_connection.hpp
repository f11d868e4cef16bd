#pragma once
// One XTest connection: its own X client, the keys it holds and the keycodes it remapped.

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "keys/keyboard.hpp"

struct _XDisplay;

namespace keys::xtest {

// Xlib's own types, without Xlib's macros (it defines Status) in this header.
using XKeyCode = unsigned char;
using XKeySym = unsigned long;

class XTestConnection : public Connection {
 public:
  static base::Result<std::unique_ptr<Connection>> open();
  ~XTestConnection() override;

  base::Status press(const Key& key) override;
  base::Status release(const Key& key) override;
  base::Status click(const Key& key) override;
  base::Status type(std::string_view text) override;
  base::Status begin_plain_keys() override;
  void end_plain_keys() override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Scratch {
    std::vector<XKeySym> original;
    XKeySym current = 0;
    Clock::time_point last_used{};
  };

  explicit XTestConnection(_XDisplay* display) : display_(display) {}

  // The keycode to press for a key, remapping a free keycode when the layout has none.
  base::Result<XKeyCode> keycode_for(const Key& key);
  base::Result<XKeyCode> scratch_for(XKeySym keysym, const std::vector<XKeyCode>& free,
                                     const std::vector<XKeySym>& keep);
  // Puts `keysym` on `code` (claimed for this connection; `fresh` when it was free until now).
  base::Result<XKeyCode> remap(XKeyCode code, XKeySym keysym, bool fresh);
  // Puts these symbols on remapped keycodes (as many as fit), then lets the clients catch up.
  base::Status map_ahead(const std::vector<XKeySym>& wanted, const std::vector<XKeyCode>& free);
  XKeyCode remapped_to(XKeySym keysym) const;
  void restore_scratch();
  void send(XKeyCode code, bool down);
  void release_modifiers_held();

  _XDisplay* display_;
  std::vector<std::pair<Key, XKeyCode>> held_;  // in press order; a key pressed twice is here twice
  std::map<XKeyCode, Scratch> scratch_;
  bool caps_lock_taken_ = false;  // turned off by begin_plain_keys(), to be turned on again
};

}  // namespace keys::xtest
