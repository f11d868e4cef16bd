#pragma once
// The voice and chat shortcuts: registered at start-up, registered anew when the settings change
// them, and every press and release turned into a start or a stop of the recording.

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "desktop/shortcut_service.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

// Registers `voiceHotkey` then `chatHotkey`. A text that does not parse is returned as its parse
// error; a refusal of the service as "Could not register shortcuts: {err}" (what the service
// registered before the refusal stays registered).
base::Status register_shortcuts(const desktop::App& app, const AppSettings& settings);

// Swaps the registered pair of `old_settings` for that of `new_settings`. Only the old shortcuts
// the service really holds are unregistered. When the new pair cannot be registered, whatever of
// it was registered is taken back and the old pair is registered again.
base::Status reregister_shortcuts(const desktop::App& app, const AppSettings& old_settings,
                                  const AppSettings& new_settings);

// The service's handler: a press of the stored voice shortcut (tried first) or chat shortcut
// starts a recording in that mode, its release stops it; anything else is ignored.
void handle_shortcut(desktop::App& app, const desktop::Shortcut& shortcut,
                     desktop::ShortcutState state);

}  // namespace quorvane
