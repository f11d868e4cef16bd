// Stands in for the recorder: every start and stop is written down.

#include "fake_recording_control.hpp"

#include <mutex>

#include "audio/recording_control.hpp"

namespace quorvane {
namespace {

// Guards `calls`, because start and stop may be called off the main thread; each record notes
// which thread made the call.
std::mutex calls_mutex;
std::vector<testing::RecordingCall> calls;

void note(testing::RecordingCall::Kind kind, const desktop::App& app, TranslationMode mode) {
  std::lock_guard lock(calls_mutex);
  calls.push_back({kind, mode, app.on_main_thread()});
}

}  // namespace

// Records the call instead of starting any recorder.
void start_recording(const desktop::App& app, TranslationMode mode) {
  note(testing::RecordingCall::Start, app, mode);
}

void stop_recording(const desktop::App& app, TranslationMode mode) {
  note(testing::RecordingCall::Stop, app, mode);
}

namespace testing {

// Returns the record by value under the lock, so the caller's vector does not change with later
// calls.
std::vector<RecordingCall> recording_calls() {
  std::lock_guard lock(calls_mutex);
  return calls;
}

void clear_recording_calls() {
  std::lock_guard lock(calls_mutex);
  calls.clear();
}

}  // namespace testing
}  // namespace quorvane
