#pragma once
// Tasks handed to the GLib main loop from any thread, run there in the order they were posted.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace desktop::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  void post(std::function<void()> task);
  // Drops what is pending and refuses later tasks (the backend is going away).
  void close();

 private:
  static int drain(void* data);
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace desktop::gtk
