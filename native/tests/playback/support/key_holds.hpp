#pragma once
// The game's push-to-talk key as a client of the display saw it, and the X server's clock.

#include <chrono>
#include <vector>

#include "key_recorder.hpp"

namespace quorvane::playback_test {

// One hold of a key, from press to release (0 while not released), in server milliseconds.
struct Hold {
  unsigned long down = 0;
  unsigned long up = 0;
};
// A key held through XTest auto-repeats, which a client sees as a release and a press with one
// time stamp: that does not end a hold.
std::vector<Hold> holds_of(const std::vector<keys::testing::KeyEvent>& events,
                           const std::string& keysym);

// X server time stamps are the monotonic clock in milliseconds, cut to 32 bits.
unsigned long server_time(std::chrono::steady_clock::time_point t);
// From one server time to another, in milliseconds (negative when `to` is earlier).
long server_ms_between(unsigned long from, unsigned long to);

}  // namespace quorvane::playback_test
