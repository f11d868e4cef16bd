#pragma once
// One connection to the sound server: a threaded main loop (its thread runs every callback) and
// a context, connected on first use and again after the server went away.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"

namespace audio::pulse {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(std::string application_name, std::chrono::milliseconds time_out);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Holds the main-loop lock: no callback runs while it is held. Never taken on the loop thread.
  class Lock {
   public:
    explicit Lock(Connection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    Connection& connection_;
  };

  // With the lock held: the connected context, connecting (again) when needed.
  base::Result<pa_context*> context(Clock::time_point deadline);

  // With the lock held: waits until `done` holds or the deadline passes (false then).
  bool wait_until(Clock::time_point deadline, const std::function<bool()>& done);
  // With the lock held: waits for an operation to finish; unrefs it. False on time-out.
  bool finish(pa_operation* operation, Clock::time_point deadline);

  // From a callback on the loop thread: wakes every waiter.
  void signal();

  Clock::time_point deadline() const { return Clock::now() + time_out_; }
  // The description of the context's last failure.
  std::string last_error() const;

 private:
  void drop_context();
  static void on_context_state(pa_context* context, void* self);

  std::string application_name_;
  std::chrono::milliseconds time_out_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

// The text a time-out is reported with.
inline constexpr const char* kNoAnswer = "the sound server did not answer in time";

}  // namespace audio::pulse
