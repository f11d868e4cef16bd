/*
 * Runs a PulseAudio threaded main loop and a context created lazily on it. Callers hold Lock, ask
 * for the context with a deadline from deadline(), and block in wait_until or finish, while
 * callbacks on the loop thread call signal to wake them. If the loop could not be created or
 * started, Lock does nothing, context fails and wait_until checks its condition once without
 * waiting.
 */
#include "connection.hpp"

namespace audio::pulse {

Connection::Connection(std::string application_name, std::chrono::milliseconds time_out)
    : application_name_(std::move(application_name)), time_out_(time_out) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ != nullptr) {
    pa_threaded_mainloop_set_name(loop_, "audio");
    // started_ stays false when creation or start fails, and Lock, wait_until and the destructor
    // all check it.
    started_ = pa_threaded_mainloop_start(loop_) == 0;
  }
}

Connection::~Connection() {
  if (loop_ == nullptr) return;
  if (started_) {
    pa_threaded_mainloop_lock(loop_);
    // The context is dropped under the lock before the loop stops, so no context callback runs
    // into a connection being destroyed.
    drop_context();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
  }
  pa_threaded_mainloop_free(loop_);
}

Connection::Lock::Lock(Connection& connection) : connection_(connection) {
  if (connection_.started_) pa_threaded_mainloop_lock(connection_.loop_);
}

Connection::Lock::~Lock() {
  if (connection_.started_) pa_threaded_mainloop_unlock(connection_.loop_);
}

void Connection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

void Connection::on_context_state(pa_context*, void* self) {
  // Every state change wakes the waiters, which then re-check the state in context().
  static_cast<Connection*>(self)->signal();
}

void Connection::drop_context() {
  if (context_ == nullptr) return;
  // The state callback is cleared first, so disconnecting calls nothing on this object.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

std::string Connection::last_error() const {
  if (context_ == nullptr) return "not connected to the sound server";
  return pa_strerror(pa_context_errno(context_));
}

namespace {

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

bool Connection::wait_until(Clock::time_point deadline, const std::function<bool()>& done) {
  // Without a loop thread nothing can change, so a single check decides.
  if (!started_) return done();
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // The main loop's wait has no time-out of its own: a timer wakes it at the deadline. The
    // timer only signals, and it is freed here under the lock, fired or not.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    struct timeval when;
    pa_gettimeofday(&when);
    // One extra millisecond puts the wake after the deadline, so the next pass returns false
    // instead of arming another timer; for example, 4.2 ms left sets the timer 5.2 ms ahead.
    pa_timeval_add(&when, static_cast<pa_usec_t>(left.count()) + 1000);
    pa_time_event* timer = api->time_new(api, &when, on_timer, loop_);
    // Any signal ends this wait, including one meant for another waiter; the loop then re-checks
    // done.
    pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr) api->time_free(timer);
  }
  return true;
}

bool Connection::finish(pa_operation* operation, Clock::time_point deadline) {
  // A null operation means the request could not be issued.
  if (operation == nullptr) return false;
  const bool done = wait_until(
      deadline, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  // On time-out the operation is cancelled, and it is unreferenced either way.
  if (!done) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

base::Result<pa_context*> Connection::context(Clock::time_point deadline) {
  if (!started_) return base::fail("could not start the sound server connection");
  if (context_ != nullptr) {
    const auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return context_;
    // A failed or terminated context is discarded and replaced; one still connecting is kept and
    // waited on below.
    if (!PA_CONTEXT_IS_GOOD(state)) drop_context();
  }
  if (context_ == nullptr) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), application_name_.c_str());
    if (context_ == nullptr) return base::fail("could not create a sound server context");
    pa_context_set_state_callback(context_, on_context_state, this);
    // PA_CONTEXT_NOAUTOSPAWN: a sound server that is not running is not started.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      // Read before dropping, since last_error needs the context.
      auto error = last_error();
      drop_context();
      return base::fail("could not connect to the sound server: " + error);
    }
  }
  const bool settled = wait_until(deadline, [&] {
    const auto state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled) {
    drop_context();
    return base::fail(std::string("could not connect to the sound server: ") + kNoAnswer);
  }
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    auto error = last_error();
    drop_context();
    return base::fail("could not connect to the sound server: " + error);
  }
  return context_;
}

}  // namespace audio::pulse
