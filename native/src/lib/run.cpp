#include "lib/run.hpp"

#include <iostream>
#include <memory>

#include "audio/pulse/pulse_host.hpp"
#include "desktop/app.hpp"
#include "desktop/gtk_backend.hpp"
#include "desktop/opener.hpp"
#include "desktop/process.hpp"
#include "desktop/resources.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/x11_shortcut_service.hpp"
#include "keys/xtest/xtest_keyboard.hpp"
#include "lib/app_context.hpp"
#include "lib/app_shell.hpp"
#include "lib/commands.hpp"
#include "lib/context_thread.hpp"
#include "lib/embedded_files.hpp"
#include "lib/setup_app.hpp"
#include "settings/settings_state.hpp"
#include "shortcuts/shortcuts.hpp"
#include "translation_popup/translation_popup.hpp"

namespace quorvane {

int run(const RunOptions& options) {
  // The guard comes first: a second launch hands over to the running instance and ends before
  // any thread, the toolkit or WebKit's processes start.
  auto instance = std::make_shared<desktop::SingleInstance>(
      [](desktop::App& app, std::vector<std::string> arguments, std::string cwd) {
        on_second_instance(app, arguments, cwd);
      });
  instance->claim(kIdentifier);
  // A push-to-talk hold or chat typing cut short by a signal must not leave the game's keys down.
  if (auto watched = keys::xtest::release_held_keys_on_signals(); !watched) {
    std::cerr << watched.error() << "\n";
  }
  desktop::AppBuilder builder(desktop::make_gtk_backend());
  builder.plugin(instance);
  builder.plugin(std::make_shared<desktop::UrlOpener>());
  builder.plugin(std::make_shared<desktop::ProcessRestart>());
  // The handles that services give to pages (the updater's, registered by setup).
  builder.plugin(std::make_shared<desktop::Resources>());
  // Registered empty; setup_app registers the shortcuts of the loaded settings.
  builder.plugin(std::make_shared<desktop::X11ShortcutService>(
      [](desktop::App& app, const desktop::Shortcut& shortcut, desktop::ShortcutState state) {
        handle_shortcut(app, shortcut, state);
      }));
  builder.manage(std::make_shared<SettingsState>());
  // The sound system, for the recorder, playback and the device listing.
  builder.manage<audio::Host>(audio::pulse::make_pulse_host());
  // The keys for the game: push-to-talk held during playback, chat typed in chat mode.
  builder.manage<keys::Keyboard>(keys::xtest::make_xtest_keyboard());
  builder.on_window_event(on_main_window_event);
  builder.setup([popup_text = options.popup_text_at_start,
                 after_setup = options.after_setup](desktop::App& app) {
    auto status = setup_app(app, embedded_tray_icon_png());
    if (status && after_setup) after_setup(app);
    if (status && popup_text) {
      if (auto shown = show_translation_popup(app, *popup_text); !shown) {
        std::cerr << shown.error() << "\n";
      }
    }
    return status;
  });
  if (options.report_page_ready) {
    builder.invoke_handler(
        [reported = false](desktop::App& app, desktop::Invocation& call) mutable {
          if (!reported && call.window_label == kMainWindowLabel) {
            reported = true;
            std::cout << "main page ready" << std::endl;
          }
          return invoke_handler(app, call);
        });
  } else {
    builder.invoke_handler(invoke_handler);
  }

  desktop::AppContext context = run_context_closure(
      [] { return build_app_context(embedded_asset_table(), embedded_window_icon(), {}); });
  if (options.version) context.version = *options.version;

  auto app = builder.build(std::move(context));
  if (!app) {
    std::cerr << "error while building Quorvane: " << app.error() << "\n";
    return 101;
  }
  // The instance lock is ours now, and no shortcut is registered yet: put back the keys a killed
  // run left down or remapped, and keep the record of this run's.
  if (auto config = app->app_config_dir(); config) {
    if (auto kept = keys::xtest::keep_key_record(*config + "/held-keys"); !kept) {
      std::cerr << kept.error() << "\n";
    }
  }
  return app->run();
}

}  // namespace quorvane
