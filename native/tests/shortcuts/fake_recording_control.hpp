#pragma once
// What the shortcut handler asked of the recorder, for tests that link the fake recorder.

#include <vector>

#include "events/translation_mode.hpp"

namespace quorvane::testing {

struct RecordingCall {
  enum Kind { Start, Stop } kind;
  TranslationMode mode;
  bool on_main_thread;
  bool operator==(const RecordingCall& other) const {
    return kind == other.kind && mode == other.mode;
  }
};

std::vector<RecordingCall> recording_calls();
void clear_recording_calls();

}  // namespace quorvane::testing
