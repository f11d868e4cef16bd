#include "lib/setup_app.hpp"

#include <iostream>
#include <memory>

#include "audio/audio_state.hpp"
#include "lib/app_shell.hpp"
#include "lib/leftovers.hpp"
#include "lib/updater_setup.hpp"
#include "settings/settings_state.hpp"
#include "settings/settings_store.hpp"
#include "shortcuts/shortcuts.hpp"
#include "translation_popup/translation_popup.hpp"

namespace quorvane {

base::Status setup_app(desktop::App& app, std::span<const std::uint8_t> tray_icon_png) {
  // First, while the instance lock is held: nothing of this run is saved or downloaded yet.
  remove_leftovers_of_earlier_runs(app);
  if (auto registered = register_updater(app); !registered) return registered;

  auto settings = load_settings(app);
  if (!settings) return settings.failure();

  app.manage(std::make_shared<AudioState>());
  app.manage(std::make_shared<PopupState>());

  // Neither failure stops the program: it still lives in the tray.
  if (auto through = make_popup_click_through(app); !through) {
    std::cerr << through.error() << "\n";
  }
  if (auto registered = register_shortcuts(app, *settings); !registered) {
    std::cerr << registered.error() << "\n";
  }

  auto tray = tray_definition(tray_icon_png);
  if (!tray) return tray.failure();
  if (auto built = app.build_tray(std::move(*tray)); !built) return built;

  auto state = app.state<SettingsState>();
  if (!state) return base::fail(std::string(kSettingsUnavailable));
  return initialize_settings_state(*state, std::move(*settings));
}

}  // namespace quorvane
