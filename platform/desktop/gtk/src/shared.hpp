#pragma once
// What the toolkit's signal handlers of every window, the scheme and the tray reach through
// their user data: the host, our origin and the way back to the main loop.

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/backend.hpp"
#include "main_queue.hpp"

namespace desktop::gtk {

struct Shared {
  BackendHost* host = nullptr;
  std::string scheme;
  std::string origin;  // "{scheme}://localhost"
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  std::thread::id main_thread;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  // True for an address of our own origin ("{origin}/..." or the origin itself).
  bool is_own_uri(std::string_view uri) const;
};

}  // namespace desktop::gtk
