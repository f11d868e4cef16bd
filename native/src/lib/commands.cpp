/*
 * Dispatches the page's settings and device commands. get_settings and update_settings read the
 * shared SettingsState, where an absent value means the store is still initializing.
 * update_settings validates the record, swaps the shortcut registrations if needed and saves it;
 * only after a successful save does it replace the in-memory copy, and a failed save undoes the
 * swap. Every handled command replies and returns true.
 */
#include "lib/commands.hpp"

#include "lib/audio_devices_command.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_validation.hpp"
#include "shortcuts/shortcuts.hpp"

namespace quorvane {
namespace {

// A snapshot error is passed on as it is, while a snapshot that has no value yet becomes the
// initializing message.
base::Result<AppSettings> stored_copy(SettingsState& state) {
  auto snapshot = settings_snapshot(state);
  if (!snapshot) return snapshot.failure();
  if (!snapshot->has_value()) return base::fail(std::string(kSettingsInitializing));
  return std::move(**snapshot);
}

// Replies with the record in its JSON form, or rejects with the error text.
void reply_with(desktop::Invocation& call, const base::Result<AppSettings>& result) {
  if (!result) {
    call.reply.reject(result.error());
    return;
  }
  // As text, so the page receives the members in field order.
  call.reply.resolve(desktop::JsonText::verbatim(serialize_app_settings(*result)));
}

}  // namespace

base::Result<AppSettings> get_settings(SettingsState& state) { return stored_copy(state); }

base::Result<AppSettings> update_settings(const desktop::App& app, SettingsState& state,
                                          AppSettings settings) {
  // The version is set to 1 whatever the page sent.
  settings.version = 1;
  // Lengths first: validation quotes a shortcut it cannot read back in its message.
  if (auto sized = check_text_lengths(settings); !sized) return sized.failure();
  if (auto valid = validate_settings(settings); !valid) return valid.failure();

  auto current = stored_copy(state);
  if (!current) return current.failure();

  // The stored texts decide, byte for byte: a text rewritten in another case re-registers.
  const bool shortcuts_changed =
      current->voiceHotkey != settings.voiceHotkey || current->chatHotkey != settings.chatHotkey;
  if (shortcuts_changed) {
    if (auto swapped = reregister_shortcuts(app, *current, settings); !swapped) {
      return swapped.failure();
    }
  }

  if (auto saved = save_settings(app, settings); !saved) {
    // Swapping the roles re-registers the old shortcuts; a rollback failure is ignored so that the
    // save error is what the caller sees.
    if (shortcuts_changed) (void)reregister_shortcuts(app, settings, *current);
    return saved.failure();
  }

  bool stored = false;
  // with_lock reports false for a poisoned lock, and the copy is replaced only when one is already
  // loaded.
  const bool unpoisoned = state.with_lock([&](std::optional<AppSettings>& value) {
    if (!value) return;
    value = settings;
    stored = true;
  });
  if (!unpoisoned) return base::fail(std::string(kSettingsUnavailable));
  if (!stored) return base::fail("Settings are still initializing. Please try again.");
  return settings;
}

base::Result<AppSettings> current_settings(const desktop::App& app) {
  auto state = app.state<SettingsState>();
  if (!state) return base::fail(std::string(kSettingsInitializing));
  return stored_copy(*state);
}

// Returning false leaves an unknown command to the caller. list_audio_devices replies later from
// the runtime, so a true return does not mean its reply has been sent.
bool invoke_handler(desktop::App& app, desktop::Invocation& call) {
  const std::string& command = call.command;
  if (command == "get_settings") {
    auto state = app.state<SettingsState>();
    if (!state) {
      call.reply.reject(desktop::missing_state_message(command, "state"));
      return true;
    }
    reply_with(call, get_settings(*state));
    return true;
  }
  if (command == "update_settings") {
    auto state = app.state<SettingsState>();
    if (!state) {
      call.reply.reject(desktop::missing_state_message(command, "state"));
      return true;
    }
    auto settings = settings_argument(call.args);
    if (!settings) {
      call.reply.reject(desktop::invalid_args_message(command, "settings", settings.error()));
      return true;
    }
    reply_with(call, update_settings(app, *state, std::move(*settings)));
    return true;
  }
  if (command == "list_audio_devices") {
    spawn_list_audio_devices(app, call.reply);
    return true;
  }
  return false;
}

}  // namespace quorvane
