#pragma once
// The commands the page invokes: get_settings and update_settings, run at once on the main
// thread, and list_audio_devices, handed to the asynchronous runtime.

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "settings/app_settings.hpp"
#include "settings/settings_state.hpp"

namespace quorvane {

inline constexpr std::string_view kSettingsInitializing = "SETTINGS_INITIALIZING";

// The framework's command dispatcher. Returns false for a command that is not the program's.
bool invoke_handler(desktop::App& app, desktop::Invocation& call);

base::Result<AppSettings> get_settings(SettingsState& state);

// Validates, re-registers the shortcuts when their texts changed, saves and stores `settings`;
// a failed save puts the old shortcuts back.
base::Result<AppSettings> update_settings(const desktop::App& app, SettingsState& state,
                                          AppSettings settings);

// The engine's copy of the stored settings.
base::Result<AppSettings> current_settings(const desktop::App& app);

}  // namespace quorvane
