#pragma once
// Waits until one key is up, looking at it every 50 ms through a connection of its own.

#include <xcb/xcb.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace desktop::x11 {

enum class WatchEnd { Released, Stopped };

// Returns Released once `keycode` is up (at once when it already is, or when the display cannot
// be asked), Stopped when `stopping` became true first. `wake` is notified (under `mutex`) when
// `stopping` is set.
WatchEnd wait_for_key_release(const std::string& display_name, xcb_keycode_t keycode,
                              std::mutex& mutex, std::condition_variable& wake,
                              const bool& stopping);

}  // namespace desktop::x11
