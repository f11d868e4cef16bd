#pragma once
// The two deliveries of a take as blocking-pool jobs, bound to the application's sound system
// and key-simulation layer. Each job owns what it is given, so nothing is shared with the task
// while it runs.

#include <functional>
#include <string>

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "openai/speech_audio.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

using DeliveryJob = std::function<base::Status()>;

// Taps the game's chat shortcut, types the text and presses Return.
DeliveryJob chat_job(const desktop::App& app, std::string chat_shortcut, std::string text);
// Plays the speech on the chosen output while the game's push-to-talk keys are held.
DeliveryJob playback_job(const desktop::App& app, SpeechAudio speech, AppSettings settings);

}  // namespace quorvane
