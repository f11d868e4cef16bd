// The tray icon in a real XEmbed tray (trayer): button events, and the menu opening on the right
// button only.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/gtk_backend.hpp"
#include "support/test_host.hpp"
#include "support/x11_tools.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::run_for;
using testing::run_until;
using testing::TestHost;

using Kind = TrayIconEvent::Kind;
using Button = TrayIconEvent::Button;
using State = TrayIconEvent::ButtonState;

RgbaImage square_icon(int size) {
  RgbaImage image{size, size, {}};
  for (int i = 0; i < size * size; ++i)
    image.pixels.insert(image.pixels.end(), {230, 120, 20, 255});
  return image;
}

TEST(TrayTest, LeftAndRightReleasesAreToldApartAndOnlyTheRightOpensTheMenu) {
  TestHost host;
  AppContext context;
  context.scheme = "quorvane";
  auto backend = make_gtk_backend();
  ASSERT_TRUE(backend->start(host, context).ok());
  TrayDefinition tray;
  tray.tooltip = "Tray Test";
  tray.icon = square_icon(105);
  tray.menu = {{"tray-open", "Open Test", true}, {"tray-quit", "Quit", true}};
  tray.menu_on_left_click = false;
  ASSERT_TRUE(backend->build_tray(tray).ok());

  std::optional<testing::WindowInfo> icon;
  ASSERT_TRUE(run_until(*backend, [&] {
    // The icon's window, embedded in the tray host, carries the tooltip as its title.
    icon = testing::window_info("Tray Test");
    return icon && icon->map_state == "IsViewable" && icon->width > 0;
  })) << "the icon was not embedded in the tray";
  const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;

  // A left click: down then up, and no menu (Down/Return would pick its first item).
  ASSERT_TRUE(testing::click_at(cx, cy, 1));
  ASSERT_TRUE(run_until(*backend, [&] { return host.tray_events.size() == 2; }));
  ASSERT_TRUE(testing::run_program({"xdotool", "key", "Down", "Return"}));
  run_for(*backend, 500ms);
  EXPECT_TRUE(host.menu_events.empty()) << "a left click opened the menu";

  // A right click: down then up, and the menu opens on the release.
  ASSERT_TRUE(testing::click_at(cx, cy, 3));
  ASSERT_TRUE(run_until(*backend, [&] { return host.tray_events.size() == 4; }));
  run_for(*backend, 300ms);
  ASSERT_TRUE(testing::run_program({"xdotool", "key", "Down", "Return"}));
  ASSERT_TRUE(run_until(
      *backend, [&] { return !host.menu_events.empty(); }, 5s))
      << "the right click did not open the menu";
  EXPECT_EQ(host.menu_events, std::vector<std::string>{"tray-open"});

  const std::vector<std::tuple<Kind, Button, State>> expected{
      {Kind::Click, Button::Left, State::Down},
      {Kind::Click, Button::Left, State::Up},
      {Kind::Click, Button::Right, State::Down},
      {Kind::Click, Button::Right, State::Up}};
  std::vector<std::tuple<Kind, Button, State>> seen;
  for (const auto& e : host.tray_events) seen.emplace_back(e.kind, e.button, e.state);
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace desktop
