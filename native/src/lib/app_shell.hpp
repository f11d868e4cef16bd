#pragma once
// The handlers that keep the application alive in the tray: the main window hides instead of
// closing, a second launch and the tray bring it forward, the tray menu quits.

#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace quorvane {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kTrayOpenId = "tray-open";
inline constexpr std::string_view kTrayQuitId = "tray-quit";

// Unminimizes, shows and focuses "main"; a missing window or a failing step is passed over.
void show_main_window(const desktop::App& app);

// A close request of "main" hides it instead; everything else is left to the framework.
void on_main_window_event(const desktop::Window& window, desktop::WindowEvent& event);

void on_second_instance(const desktop::App& app, const std::vector<std::string>& arguments,
                        const std::string& cwd);
void on_tray_menu_event(const desktop::App& app, const std::string& item_id);
void on_tray_icon_event(const desktop::App& app, const desktop::TrayIconEvent& event);

// The tray: tooltip "Quorvane", "Open Quorvane" above "Quit", no menu on a left click.
base::Result<desktop::TrayDefinition> tray_definition(std::span<const std::uint8_t> icon_png);

}  // namespace quorvane
