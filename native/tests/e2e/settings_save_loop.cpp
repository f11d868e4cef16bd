// Saves numbered settings records (gameName "record-N") into the configuration folder
// SAVE_LOOP_FOLDER, one after another with the store's own save, from N = SAVE_LOOP_FIRST, and
// prints N once that save has returned; a test stops it with SIGKILL part-way through a save.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/settings_store.hpp"

int main() {
  const char* folder = std::getenv("SAVE_LOOP_FOLDER");
  const char* first = std::getenv("SAVE_LOOP_FIRST");
  if (folder == nullptr || first == nullptr) return 2;
  quorvane::SettingsLocations locations;
  locations.config_dir = std::string(folder);
  auto settings = quorvane::default_settings();
  settings.apiKey = "sk-kill-loop-0123456789";
  for (long n = std::strtol(first, nullptr, 10);; ++n) {
    settings.gameName = "record-" + std::to_string(n);
    if (auto saved = quorvane::save_settings(locations, settings); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
    std::printf("%ld\n", n);
    std::fflush(stdout);
  }
}
