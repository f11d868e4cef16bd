// Stands in for the recorder until the audio module provides it: these tests never press a
// shortcut, they only need the program to link.
#include "audio/recording_control.hpp"

namespace quorvane {

void start_recording(const desktop::App&, TranslationMode) {}
void stop_recording(const desktop::App&, TranslationMode) {}

}  // namespace quorvane
