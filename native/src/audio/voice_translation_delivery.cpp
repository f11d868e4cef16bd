#include "audio/voice_translation_delivery.hpp"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "audio/host.hpp"
#include "automation/simulated_key.hpp"
#include "base/utf8.hpp"
#include "keys/keyboard.hpp"
#include "playback/play_speech.hpp"

namespace quorvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kKeyPause = 12ms;
constexpr auto kAfterChatShortcut = 100ms;
constexpr auto kBeforeReturn = 60ms;

// The keys of a held shortcut, released last pressed first when the guard goes.
class HeldKeys : public keys::KeyGuard {
 public:
  HeldKeys(std::unique_ptr<keys::Connection> connection, std::vector<keys::Key> pressed)
      : connection_(std::move(connection)), pressed_(std::move(pressed)) {}
  ~HeldKeys() override {
    for (auto key = pressed_.rbegin(); key != pressed_.rend(); ++key) {
      (void)connection_->release(*key);
      std::this_thread::sleep_for(kKeyPause);
    }
  }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

 private:
  std::unique_ptr<keys::Connection> connection_;
  std::vector<keys::Key> pressed_;
};

class NoKeys : public keys::KeyGuard {};

keys::HoldShortcut hold_on(std::shared_ptr<keys::Keyboard> keyboard) {
  if (!keyboard) return {};
  return [keyboard](const std::vector<keys::Key>& keys,
                    std::string_view shortcut) -> base::Result<std::unique_ptr<keys::KeyGuard>> {
    if (keys.empty()) return std::unique_ptr<keys::KeyGuard>(std::make_unique<NoKeys>());
    auto connection = keyboard->open();
    if (!connection) return base::fail("Could not connect to system input: " + connection.error());
    std::vector<keys::Key> pressed;
    for (const auto& key : keys) {
      if (auto status = (*connection)->press(key); !status) {
        return base::fail("Could not press " + std::string(shortcut) + ": " + status.error());
      }
      pressed.push_back(key);
      std::this_thread::sleep_for(kKeyPause);
    }
    return std::unique_ptr<keys::KeyGuard>(
        std::make_unique<HeldKeys>(std::move(*connection), std::move(pressed)));
  };
}

// Opens the chat, types the text and sends it; the connection is closed on every path, which
// releases whatever of the chat shortcut is still down.
base::Status send_chat_task(keys::Keyboard& keyboard, std::string chat_shortcut, std::string text) {
  auto connection = keyboard.open();
  if (!connection) return base::fail("Could not connect to system input: " + connection.error());
  keys::Connection& keys_down = **connection;
  if (!base::trim_white_space(chat_shortcut).empty()) {
    auto shortcut = parse_simulated_shortcut(chat_shortcut);
    if (!shortcut) return shortcut.failure();
    for (const auto& key : *shortcut) {
      if (auto pressed = keys_down.press(key); !pressed) {
        return base::fail("Could not press " + chat_shortcut + ": " + pressed.error());
      }
      std::this_thread::sleep_for(kKeyPause);
    }
    for (auto key = shortcut->rbegin(); key != shortcut->rend(); ++key) {
      if (auto released = keys_down.release(*key); !released) {
        return base::fail("Could not release " + chat_shortcut + ": " + released.error());
      }
      std::this_thread::sleep_for(kKeyPause);
    }
    std::this_thread::sleep_for(kAfterChatShortcut);
  }
  if (auto typed = keys_down.type(text); !typed) {
    return base::fail("Could not type the translation: " + typed.error());
  }
  std::this_thread::sleep_for(kBeforeReturn);
  if (auto sent = keys_down.click(keys::Key{keys::NamedKey::Return}); !sent) {
    return base::fail("Could not send the chat message: " + sent.error());
  }
  return {};
}

}  // namespace

DeliveryJob chat_job(const desktop::App& app, std::string chat_shortcut, std::string text) {
  auto keyboard = app.state<keys::Keyboard>();
  return [keyboard, chat_shortcut = std::move(chat_shortcut), text = std::move(text)]() {
    if (!keyboard)
      return base::Status(
          base::fail("Could not connect to system input: no key simulation is available."));
    return send_chat_task(*keyboard, chat_shortcut, text);
  };
}

DeliveryJob playback_job(const desktop::App& app, SpeechAudio speech, AppSettings settings) {
  PlaybackLayers layers{app.state<audio::Host>(), hold_on(app.state<keys::Keyboard>())};
  // Shared so the job stays copyable; it still owns the only speech.
  auto owned = std::make_shared<SpeechAudio>(std::move(speech));
  return [layers = std::move(layers), owned, settings = std::move(settings)]() {
    return play_speech_task(layers, std::move(*owned), settings);
  };
}

}  // namespace quorvane
