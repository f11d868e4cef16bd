#include "audio/voice_translation_delivery.hpp"

#include <memory>
#include <utility>

#include "audio/delivery_layers.hpp"
#include "automation/send_chat_message.hpp"
#include "playback/play_speech.hpp"

namespace quorvane {

DeliveryJob chat_job(const desktop::App& app, std::string chat_shortcut, std::string text) {
  return [keyboard = key_layer(app), chat_shortcut = std::move(chat_shortcut),
          text = std::move(text)]() { return send_chat_task(keyboard, chat_shortcut, text); };
}

DeliveryJob playback_job(const desktop::App& app, SpeechAudio speech, AppSettings settings) {
  // Shared so the job stays copyable; it still owns the only speech.
  auto owned = std::make_shared<SpeechAudio>(std::move(speech));
  return [layers = playback_layers(app), owned, settings = std::move(settings)]() {
    return play_speech_task(layers, std::move(*owned), settings);
  };
}

}  // namespace quorvane
