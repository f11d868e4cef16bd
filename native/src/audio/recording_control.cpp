// start_recording / stop_recording wired to the application: its audio layer, the settings
// snapshot, the status events and the runtime that runs the translation.
#include "audio/recording_control.hpp"

#include "audio/audio_state.hpp"
#include "audio/recorder.hpp"
#include "audio/voice_translation_task.hpp"
#include "events/status_events.hpp"
#include "settings/settings_state.hpp"

namespace quorvane {

namespace {

constexpr const char* kSettingsInitializing = "SETTINGS_INITIALIZING";

// The same reading of the settings as the engine's accessor: a copy, or its error text.
base::Result<AppSettings> settings_of(const desktop::App& app) {
  const auto state = app.state<SettingsState>();
  if (!state) return base::fail(kSettingsInitializing);
  auto snapshot = settings_snapshot(*state);
  if (!snapshot) return snapshot.failure();
  if (!*snapshot) return base::fail(kSettingsInitializing);
  return std::move(**snapshot);
}

RecorderServices services_of(const desktop::App& app) {
  RecorderServices services;
  services.audio = app.state<audio::Host>();
  services.current_settings = [app] { return settings_of(app); };
  services.emit_recording_status = [app](std::string_view message, TranslationMode mode) {
    emit_status(app, Phase::Recording, message, mode);
  };
  services.report_error = [app](const std::string& message) { report_error(app, message); };
  services.spawn_translation = [app](CapturedTake take) {
    RecordedTake recorded{app,           take.started_at, std::move(take.samples), take.sample_rate,
                          take.channels, take.mode};
    app.runtime().spawn([recorded]() mutable { voice_translation_task(std::move(recorded)); });
  };
  return services;
}

}  // namespace

void start_recording(const desktop::App& app, TranslationMode mode) {
  const auto state = app.state<AudioState>();
  if (!state) return;
  start_recording_with(*state, services_of(app), mode);
}

void stop_recording(const desktop::App& app, TranslationMode mode) {
  const auto state = app.state<AudioState>();
  if (!state) return;
  stop_recording_with(*state, services_of(app), mode);
}

}  // namespace quorvane
