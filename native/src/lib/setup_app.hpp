#pragma once
// The setup hook: runs once on the main thread when the loop starts, after the windows exist.

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace quorvane {

// Loads the settings, creates the recorder and popup states, makes the popup click-through,
// registers the shortcuts, builds the tray from `tray_icon_png` and finally stores the settings.
// Click-through and shortcut failures are written to standard error and passed over.
base::Status setup_app(desktop::App& app, std::span<const std::uint8_t> tray_icon_png);

}  // namespace quorvane
