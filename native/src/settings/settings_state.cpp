/*
 * Three entry points to SettingsState, each running one short action under its lock. A poisoned
 * state makes each of them fail with kSettingsUnavailable.
 */
#include "settings/settings_state.hpp"

#include <string>
#include <utility>

namespace quorvane {

base::Status initialize_settings_state(SettingsState& state, AppSettings settings) {
  // `already` is set under the lock but only acted on afterwards, so the lock is held just for the
  // check and the store.
  bool already = false;
  if (!state.with_lock([&](std::optional<AppSettings>& value) {
        if (value) {
          already = true;
        } else {
          value = std::move(settings);
        }
      })) {
    return base::fail(std::string(kSettingsUnavailable));
  }
  if (already) return base::fail("Settings have already been initialized.");
  return {};
}

base::Result<std::optional<AppSettings>> settings_snapshot(SettingsState& state) {
  std::optional<AppSettings> copy;
  // The copy is taken under the lock. Later replacements therefore leave the caller's snapshot
  // unchanged.
  if (!state.with_lock([&](const std::optional<AppSettings>& value) { copy = value; })) {
    return base::fail(std::string(kSettingsUnavailable));
  }
  return copy;
}

base::Status replace_settings(SettingsState& state, AppSettings settings) {
  if (!state.with_lock([&](std::optional<AppSettings>& value) { value = std::move(settings); })) {
    return base::fail(std::string(kSettingsUnavailable));
  }
  return {};
}

}  // namespace quorvane
