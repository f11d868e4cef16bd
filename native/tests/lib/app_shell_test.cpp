// The main window hides instead of closing; the tray and a second launch bring it forward.

#include "headless_app.hpp"

namespace quorvane::testing {
namespace {

using desktop::TrayIconEvent;
using desktop::WindowOp;

// Fixture that builds the application with the default HeadlessApp setup and fails early if
// anything exits during setup. main_window returns a copy of the window state, so every call sees
// the state as it is at that moment.
class Shell : public HeadlessApp {
 protected:
  void SetUp() override {
    HeadlessApp::SetUp();
    build();
    ASSERT_FALSE(headless->exit_code().has_value());
  }
  desktop::HeadlessWindow main_window() const { return *headless->window("main"); }
  void forget_operations() {
    // Closing and minimizing by the user leave their traces too; count from here.
    operations_before = main_window().operations.size();
  }
  std::vector<WindowOp> new_operations() const {
    auto all = main_window().operations;
    // The list of operations only grows, so slicing from the saved count leaves just the
    // operations made after forget_operations.
    return {all.begin() + static_cast<std::ptrdiff_t>(operations_before), all.end()};
  }
  std::size_t operations_before = 0;
};

TEST_F(Shell, ClosingTheMainWindowHidesItAndTheProcessGoesOn) {
  // A false return means the close was refused: the window is hidden, both windows still exist and
  // no exit code is set.
  EXPECT_FALSE(headless->request_close("main"));
  EXPECT_FALSE(main_window().visible);
  EXPECT_EQ(headless->window_labels(), (std::vector<std::string>{"main", "translation-popup"}));
  EXPECT_FALSE(headless->exit_code().has_value());
}

TEST_F(Shell, OtherWindowsCloseAsUsual) {
  EXPECT_TRUE(headless->request_close("translation-popup"));
}

TEST_F(Shell, ALeftButtonReleaseShowsTheMainWindowUnminimizedAndFocused) {
  headless->request_close("main");
  // Minimizing after hiding forces the show path to unminimize too, and the expected order is
  // Unminimize, then Show, then Focus.
  headless->minimize("main");
  forget_operations();
  headless->click_tray(
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(new_operations(), (std::vector{WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus}));
  EXPECT_TRUE(main_window().visible);
  EXPECT_TRUE(main_window().focused);
  EXPECT_FALSE(main_window().minimized);
}

TEST_F(Shell, OtherTrayIconEventsDoNothing) {
  headless->request_close("main");
  forget_operations();
  // Only a left-button click that has been released brings the window back; a press, other
  // buttons, a double click and hover events are all ignored.
  const TrayIconEvent ignored[] = {
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Down},
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::ButtonState::Up},
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Middle, TrayIconEvent::ButtonState::Up},
      {TrayIconEvent::Kind::DoubleClick, TrayIconEvent::Button::Left,
       TrayIconEvent::ButtonState::Up},
      {TrayIconEvent::Kind::Enter, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up},
      {TrayIconEvent::Kind::Move, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up},
      {TrayIconEvent::Kind::Leave, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up},
  };
  for (const auto& event : ignored) headless->click_tray(event);
  EXPECT_TRUE(new_operations().empty());
  EXPECT_FALSE(main_window().visible);
}

TEST_F(Shell, TrayMenuOpensQuitsOrIgnoresByExactId) {
  headless->request_close("main");
  // Ids are compared exactly: a different case, a trailing space, a prefix and the empty id all
  // match nothing.
  for (const char* id : {"Tray-open", "tray-open ", "tray", ""}) headless->choose_tray_item(id);
  EXPECT_FALSE(main_window().visible);
  EXPECT_FALSE(headless->exit_code().has_value());

  headless->choose_tray_item("tray-open");
  EXPECT_TRUE(main_window().visible);
  EXPECT_TRUE(main_window().focused);

  headless->choose_tray_item("tray-quit");
  EXPECT_EQ(headless->exit_code(), 0);
}

TEST_F(Shell, EachStepOfShowingIsTriedEvenWhenOneFails) {
  headless->request_close("main");
  // The failing Unminimize is still recorded, and Show and Focus still run after it.
  headless->fail_window_op("main", WindowOp::Unminimize, "no");
  forget_operations();
  // The second launch's arguments and working directory play no part here; it only brings the main
  // window forward.
  on_second_instance(*app, {"quorvane", "--ignored"}, "/elsewhere");
  EXPECT_EQ(new_operations(), (std::vector{WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus}));
  EXPECT_TRUE(main_window().visible);
  EXPECT_TRUE(main_window().focused);
}

TEST_F(Shell, TheTrayHasItsTooltipMenuAndNoMenuOnALeftClick) {
  auto tray = headless->tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Quorvane");
  ASSERT_EQ(tray->menu.size(), 2u);
  EXPECT_EQ(tray->menu[0].id, "tray-open");
  EXPECT_EQ(tray->menu[0].text, "Open Quorvane");
  EXPECT_EQ(tray->menu[1].id, "tray-quit");
  EXPECT_EQ(tray->menu[1].text, "Quit");
  EXPECT_TRUE(tray->menu[0].enabled && tray->menu[1].enabled);
  // A left click is taken by the show behaviour, so the menu opens only on other clicks.
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_EQ(tray->icon_width, 105);
  EXPECT_EQ(tray->icon_height, 105);
}

}  // namespace
}  // namespace quorvane::testing
