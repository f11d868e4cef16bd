#include "audio/voice_translation_delivery.hpp"

#include <memory>
#include <utility>

#include "audio/delivery_layers.hpp"
#include "automation/send_chat_message.hpp"
#include "desktop/shortcut_service.hpp"
#include "playback/play_speech.hpp"

namespace quorvane {

DeliveryJob chat_job(const desktop::App& app, std::string chat_shortcut, std::string text) {
  return [keyboard = key_layer(app), shortcuts = app.plugin<desktop::GlobalShortcutService>(),
          chat_shortcut = std::move(chat_shortcut), text = std::move(text)]() {
    // A press of the program's own shortcut while it types would take the keyboard, and the keys
    // typed during the hold with it; the game must get every key, from the chat key to Return.
    const desktop::SuspendedShortcuts suspended(shortcuts);
    return send_chat_task(keyboard, chat_shortcut, text);
  };
}

DeliveryJob playback_job(const desktop::App& app, SpeechAudio speech, AppSettings settings) {
  // Shared so the job stays copyable; it still owns the only speech.
  auto owned = std::make_shared<SpeechAudio>(std::move(speech));
  return [layers = playback_layers(app), owned, settings = std::move(settings)]() {
    return play_speech_task(layers, std::move(*owned), settings);
  };
}

}  // namespace quorvane
