#pragma once
// The translation of one take, started by stop_recording on the asynchronous runtime: the take is
// checked, transcribed, rewritten and delivered (typed into the game's chat or spoken into the
// chosen output). Every phase and failure reaches the pages as events. Whatever became of the
// take, the task ends with its last event ("ready" or the failure) and the clearing of the
// recorder's busy flag, both in one step on the main loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "audio/audio_state.hpp"
#include "base/result.hpp"
#include "desktop/app.hpp"

namespace quorvane {

// The body the runtime runs for one take; nobody waits for it.
void voice_translation_task(RecordedTake take);

// The pipeline of one take: nothing on success, else the sentence for the user.
base::Status translate_recording(const desktop::App& app, RecordedTake take);

// The outer body with the pipeline given, so that a pipeline that throws can be shown to leave
// the recorder free as well.
using TranslatePipeline = std::function<base::Status(const desktop::App&, RecordedTake)>;
void voice_translation_task_with(RecordedTake take, const TranslatePipeline& pipeline);

// A shortcut counts as held once 0.7 s have passed since its take started.
bool held_long_enough(std::chrono::steady_clock::duration elapsed);
// At least 0.7 s of audio: samples / max(channels, 1) / rate, in double precision. With a rate of
// 0 the quotient is not a number or infinite and the test does not fail.
bool long_enough_recording(std::size_t samples, std::uint16_t channels, std::uint32_t sample_rate);

}  // namespace quorvane
