/*
 * Collects the shortcut, state and calling thread of each handler call under one mutex, so the
 * service's threads can record while a test reads copies or counts.
 */
#pragma once
// What a shortcut handler was told, and from which thread, for the service's tests.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/shortcut_service.hpp"

namespace desktop::testing {

struct SeenEvent {
  Shortcut shortcut;
  ShortcutState state;
  bool on_main_thread = false;
  std::thread::id thread;
};

class ShortcutRecorder {
 public:
  void record(App& app, const Shortcut& shortcut, ShortcutState state) {
    std::lock_guard lock(mutex_);
    // Whether this is the main thread is asked at recording time, so it tells which thread ran the
    // handler.
    events_.push_back({shortcut, state, app.on_main_thread(), std::this_thread::get_id()});
  }
  std::vector<SeenEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(ShortcutState state) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& event : events_) n += event.state == state ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  // Mutable so the const readers events() and count() can lock it too.
  mutable std::mutex mutex_;
  std::vector<SeenEvent> events_;
};

}  // namespace desktop::testing
