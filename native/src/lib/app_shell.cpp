/*
 * Keeps the application resident in the tray. Closing the main window only hides it. A second
 * launch, the tray's Open item and a left click on the icon all route through show_main_window,
 * while Quit exits with status 0. tray_definition connects both tray callbacks to these handlers.
 */
#include "lib/app_shell.hpp"

namespace quorvane {

void show_main_window(const desktop::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  // Each step is tried even when the one before it failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_main_window_event(const desktop::Window& window, desktop::WindowEvent& event) {
  if (window.label() != kMainWindowLabel ||
      event.kind != desktop::WindowEvent::Kind::CloseRequested) {
    return;
  }
  // Preventing the close keeps the window for show_main_window to bring back; the result of hide
  // is ignored.
  event.prevent_close();
  (void)window.hide();
}

void on_second_instance(const desktop::App& app, const std::vector<std::string>& arguments,
                        const std::string& cwd) {
  (void)arguments, (void)cwd;
  show_main_window(app);
}

void on_tray_menu_event(const desktop::App& app, const std::string& item_id) {
  if (item_id == kTrayOpenId) {
    show_main_window(app);
  } else if (item_id == kTrayQuitId) {
    app.exit(0);
  }
}

void on_tray_icon_event(const desktop::App& app, const desktop::TrayIconEvent& event) {
  using Event = desktop::TrayIconEvent;
  // Only the release of a left click counts, so one click shows the window once instead of on both
  // press and release.
  if (event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
      event.state == Event::ButtonState::Up) {
    show_main_window(app);
  }
}

base::Result<desktop::TrayDefinition> tray_definition(std::span<const std::uint8_t> icon_png) {
  desktop::TrayDefinition tray;
  tray.menu.push_back({std::string(kTrayOpenId), "Open Quorvane", true});
  tray.menu.push_back({std::string(kTrayQuitId), "Quit", true});
  auto icon = desktop::decode_png(icon_png);
  // An icon that fails to decode fails the whole tray before any callback is attached.
  if (!icon) return icon.failure();
  tray.icon = std::move(*icon);
  tray.tooltip = "Quorvane";
  tray.menu_on_left_click = false;
  tray.on_icon_event = [](desktop::App& app, const desktop::TrayIconEvent& event) {
    on_tray_icon_event(app, event);
  };
  tray.on_menu_event = [](desktop::App& app, const std::string& item_id) {
    on_tray_menu_event(app, item_id);
  };
  return tray;
}

}  // namespace quorvane
