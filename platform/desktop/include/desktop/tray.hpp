#pragma once
// The tray icon: an image, a tooltip, a menu and two event handlers.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "desktop/context.hpp"

namespace desktop {

class App;

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayDefinition {
  std::string tooltip;
  RgbaImage icon;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
  std::function<void(App&, const std::string& item_id)> on_menu_event;
};

// Decodes PNG bytes into RGBA pixels.
base::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace desktop
