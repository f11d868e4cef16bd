#pragma once
// The settings in memory: one lock around an optional record, absent until start-up has loaded
// the settings. Readers get copies; the lock is held only to copy, store or replace the record.

#include <mutex>
#include <optional>

#include "base/result.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

inline constexpr std::string_view kSettingsUnavailable = "Settings are temporarily unavailable.";

class SettingsState {
 public:
  // Runs `action` on the stored value under the lock. An exception that leaves `action` poisons
  // the state for the rest of the process (and is passed on); a poisoned state runs nothing and
  // gives false.
  template <class Action>
  bool with_lock(Action&& action) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      action(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<AppSettings> value_;
  bool poisoned_ = false;
};

// Stores the loaded record. Refused when a record is already stored or the state is poisoned;
// the given record is then dropped and the stored one stays.
base::Status initialize_settings_state(SettingsState& state, AppSettings settings);

// A copy of the stored record; nothing while start-up has not stored one yet.
base::Result<std::optional<AppSettings>> settings_snapshot(SettingsState& state);

// Replaces the stored record whole (update_settings, after a successful save).
base::Status replace_settings(SettingsState& state, AppSettings settings);

}  // namespace quorvane
