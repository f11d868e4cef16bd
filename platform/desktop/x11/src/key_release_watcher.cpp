#include "key_release_watcher.hpp"

#include <chrono>
#include <cstdlib>

namespace desktop::x11 {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// True while the key is down; false when it is up or the server cannot be asked.
bool key_is_down(xcb_connection_t* connection, xcb_keycode_t keycode) {
  xcb_query_keymap_reply_t* reply =
      xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
  if (!reply) return false;
  const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
  std::free(reply);
  return down;
}

}  // namespace

WatchEnd wait_for_key_release(const std::string& display_name, xcb_keycode_t keycode,
                              std::mutex& mutex, std::condition_variable& wake,
                              const bool& stopping) {
  xcb_connection_t* connection =
      xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), nullptr);
  WatchEnd end = WatchEnd::Released;
  // A connection that failed cannot see the key; reporting the release at once is better than
  // leaving the recording running with nothing to end it.
  if (!xcb_connection_has_error(connection)) {
    while (key_is_down(connection, keycode)) {
      std::unique_lock lock(mutex);
      if (wake.wait_for(lock, kPollInterval, [&] { return stopping; })) {
        end = WatchEnd::Stopped;
        break;
      }
    }
  }
  xcb_disconnect(connection);
  return end;
}

}  // namespace desktop::x11
