#pragma once
// The settings on disk: settings.json in the per-user configuration folder, pretty JSON, replaced
// atomically and readable by its owner only; and the one-time take-over of the earlier
// application's store.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "settings/app_settings.hpp"

namespace desktop {
class App;
}

namespace quorvane {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kLegacyFolderName = "com.quorvane2.dev";

// The folders the store works in, resolved beforehand so that the store itself needs no
// application (and tests need no display).
struct SettingsLocations {
  // The application's configuration folder, or the path service's error text.
  base::Result<std::string> config_dir = base::fail("no configuration folder");
  // Base folders in which the migration looks for the earlier application's folder, in order.
  std::vector<std::string> legacy_base_dirs;
};

// On Linux: $XDG_CONFIG_HOME (if absolute) or ~/.config, joined with the identifier; the legacy
// candidates are the data folder, then the configuration folder.
SettingsLocations settings_locations(const desktop::App& app);

// config folder + "/settings.json", or "Could not locate the app settings directory: {err}".
base::Result<std::string> settings_path(const SettingsLocations& locations);
base::Result<std::string> settings_path(const desktop::App& app);

// Reads, repairs an unknown vibe, validates and returns the settings; takes over the earlier
// application's settings (or the defaults) and saves them when settings.json does not exist.
base::Result<AppSettings> load_settings(const SettingsLocations& locations);
base::Result<AppSettings> load_settings(const desktop::App& app);

// Writes the pretty JSON through a temporary file of this writer's own ("settings.json.tmp-…",
// owner-only, synced) renamed over the file; the folder is made owner-only.
base::Status save_settings(const SettingsLocations& locations, const AppSettings& settings);
base::Status save_settings(const desktop::App& app, const AppSettings& settings);

// Removes the temporary files ("settings.json.tmp-XXXXXX") of saves that were killed half-way;
// called at start-up while the instance lock is held, before anything is saved.
void remove_settings_leftovers(const SettingsLocations& locations);

// The members of the JSON object a legacy store file holds; nothing on any failure.
std::optional<nlohmann::json::object_t> read_legacy_store(const std::string& path);

// "Could not replace {path}: {err}".
std::string replace_error(std::string_view path, std::string_view err);

}  // namespace quorvane
