// The store's entry points that take the application handle: they only resolve the folders
// through the framework's path service.

#include "desktop/app.hpp"
#include "settings/settings_store.hpp"

namespace quorvane {

SettingsLocations settings_locations(const desktop::App& app) {
  SettingsLocations locations;
  locations.config_dir = app.app_config_dir();
  for (auto base_dir : {app.data_base_dir(), app.config_base_dir()}) {
    if (base_dir.ok()) locations.legacy_base_dirs.push_back(std::move(*base_dir));
  }
  return locations;
}

base::Result<std::string> settings_path(const desktop::App& app) {
  return settings_path(settings_locations(app));
}

base::Result<AppSettings> load_settings(const desktop::App& app) {
  return load_settings(settings_locations(app));
}

base::Status save_settings(const desktop::App& app, const AppSettings& settings) {
  return save_settings(settings_locations(app), settings);
}

}  // namespace quorvane
