#pragma once
// What the shortcut handler calls for a press and a release. Neither returns anything: failures
// are reported to the user as events by the recorder itself.

#include "desktop/app.hpp"
#include "events/translation_mode.hpp"

namespace quorvane {

void start_recording(const desktop::App& app, TranslationMode mode);
void stop_recording(const desktop::App& app, TranslationMode mode);

}  // namespace quorvane
