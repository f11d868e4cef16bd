/*
 * Connects the settings' two shortcuts to the framework's global-shortcut service and to
 * recording. register_shortcuts and reregister_shortcuts parse both texts before touching the
 * service, so a parse failure leaves the registrations as they were. handle_shortcut reads the
 * current settings snapshot on each event and matches the event by parsing the stored texts again.
 * The service is fetched from the application's plugins on each call and may be absent.
 */
#include "shortcuts/shortcuts.hpp"

#include <optional>
#include <vector>

#include "audio/recording_control.hpp"
#include "settings/parse_shortcut.hpp"
#include "settings/settings_state.hpp"

namespace quorvane {
namespace {

constexpr const char* kNoService = "the global-shortcut service is not running.";

std::shared_ptr<desktop::GlobalShortcutService> shortcut_service(const desktop::App& app) {
  return app.plugin<desktop::GlobalShortcutService>();
}

// The old shortcuts that the service holds right now: a text that does not parse, or a shortcut
// whose registration failed at start-up, is not there to be taken out.
std::vector<desktop::Shortcut> held_shortcuts(const desktop::GlobalShortcutService& service,
                                              const AppSettings& settings) {
  std::vector<desktop::Shortcut> held;
  for (const std::string* text : {&settings.voiceHotkey, &settings.chatHotkey}) {
    auto shortcut = parse_shortcut(*text);
    if (!shortcut || !service.is_registered(*shortcut)) continue;
    // Comparing with the first entry is enough for two candidates: when voice and chat parse to
    // the same shortcut, it is held once and so unregistered once.
    if (!held.empty() && held.front() == *shortcut) continue;
    held.push_back(std::move(shortcut).value());
  }
  return held;
}

}  // namespace

base::Status register_shortcuts(const desktop::App& app, const AppSettings& settings) {
  auto voice = parse_shortcut(settings.voiceHotkey);
  if (!voice) return voice.failure();
  auto chat = parse_shortcut(settings.chatHotkey);
  if (!chat) return chat.failure();

  const auto service = shortcut_service(app);
  const base::Status status =
      service ? service->register_all({*voice, *chat}) : base::Status(base::fail(kNoService));
  if (!status) return base::fail("Could not register shortcuts: " + status.error());
  return {};
}

base::Status reregister_shortcuts(const desktop::App& app, const AppSettings& old_settings,
                                  const AppSettings& new_settings) {
  auto new_voice = parse_shortcut(new_settings.voiceHotkey);
  if (!new_voice) return new_voice.failure();
  auto new_chat = parse_shortcut(new_settings.chatHotkey);
  if (!new_chat) return new_chat.failure();

  const auto service = shortcut_service(app);
  if (!service)
    return base::fail(std::string("Could not unregister the old shortcuts: ") + kNoService);

  const std::vector<desktop::Shortcut> old_pair = held_shortcuts(*service, old_settings);
  if (auto status = service->unregister_all(old_pair); !status) {
    return base::fail("Could not unregister the old shortcuts: " + status.error());
  }

  const std::vector<desktop::Shortcut> new_pair{*new_voice, *new_chat};
  const base::Status registered = service->register_all(new_pair);
  if (registered) return {};

  // Nothing of the failed pair may stay grabbed, and the user keeps the shortcuts they had.
  for (const auto& shortcut : new_pair) {
    // Only the members of the new pair that the service reports as held are unregistered. Their
    // results are ignored because the error to return is the registration's.
    if (service->is_registered(shortcut)) (void)service->unregister_all({shortcut});
  }
  // Each old shortcut is registered on its own, so one that can no longer be had does not stop the
  // other; the results are ignored.
  for (const auto& shortcut : old_pair) (void)service->register_all({shortcut});
  return base::fail(
      "Could not register the new shortcuts. Another app may already use one of them: " +
      registered.error());
}

void handle_shortcut(desktop::App& app, const desktop::Shortcut& shortcut,
                     desktop::ShortcutState state) {
  const auto settings_state = app.state<SettingsState>();
  if (!settings_state) return;
  const auto snapshot = settings_snapshot(*settings_state);
  // An event with no settings state or an empty snapshot does nothing.
  if (!snapshot || !snapshot.value()) return;
  const AppSettings& settings = *snapshot.value();

  std::optional<TranslationMode> mode;
  // Voice is tried first, so if both texts parse to this shortcut, the event goes to voice.
  if (auto voice = parse_shortcut(settings.voiceHotkey); voice && *voice == shortcut) {
    mode = TranslationMode::Voice;
  } else if (auto chat = parse_shortcut(settings.chatHotkey); chat && *chat == shortcut) {
    mode = TranslationMode::Chat;
  } else {
    return;
  }

  // Any state other than Pressed counts as a release and stops the recording.
  if (state == desktop::ShortcutState::Pressed) {
    start_recording(app, *mode);
  } else {
    stop_recording(app, *mode);
  }
}

}  // namespace quorvane
