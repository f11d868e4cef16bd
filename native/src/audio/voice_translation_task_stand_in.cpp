// Stand-in until the translation itself exists: the take is let go and the recorder is free for
// the next one. Replace this file with the real task.
#include "audio/voice_translation_task.hpp"

namespace quorvane {

void voice_translation_task(RecordedTake take) {
  const auto state = take.app.state<AudioState>();
  take = RecordedTake{take.app, {}, nullptr, 0, 0, take.mode};
  if (state) state->busy.store(false);
}

}  // namespace quorvane
