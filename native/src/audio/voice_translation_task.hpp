#pragma once
// The translation of one take, started by stop_recording on the asynchronous runtime. It clears
// the recorder's busy flag as its very last action, whatever became of the take.

#include "audio/audio_state.hpp"

namespace quorvane {

void voice_translation_task(RecordedTake take);

}  // namespace quorvane
