// Windows as the window manager sees them: geometry, hints, focus, close requests and
// click-through, checked from outside with the X tools.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/gtk_backend.hpp"
#include "support/test_host.hpp"
#include "support/x11_tools.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::active_window;
using testing::run_for;
using testing::run_until;
using testing::TestHost;
using testing::window_info;
using testing::window_properties;
using testing::WindowInfo;

// The main window's centre is expected near 640,512 from these sizes, and the fullscreen game must
// match them exactly.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// This is an ordinary window: 520 by 610, centred, at least 440 by 560, and kept out of the
// taskbar. Tests copy it and change the label and title to get a second window.
WindowDefinition main_def() {
  WindowDefinition d;
  d.label = "main";
  d.title = "Geometry Main";
  d.url = "index.html";
  d.width = 520;
  d.height = 610;
  d.min_width = 440;
  d.min_height = 560;
  d.center = true;
  d.skip_taskbar = true;
  return d;
}

// The popup is hidden at creation, 240 by 70 at 5,10, of fixed size, never focusable and
// undecorated. It stays above others on every workspace, with a background of 47,47,47, which is
// the 0x2F2F2F the pixel checks look for.
WindowDefinition popup_def() {
  WindowDefinition d;
  d.label = "translation-popup";
  d.title = "Geometry Popup";
  d.url = "index.html?view=popup";
  d.width = 240;
  d.height = 70;
  d.x = 5;
  d.y = 10;
  d.resizable = false;
  d.focus = false;
  d.focusable = false;
  d.visible = false;
  d.decorations = false;
  d.shadow = false;
  d.always_on_top = true;
  d.visible_on_all_workspaces = true;
  d.skip_taskbar = true;
  d.background_color = Rgba{47, 47, 47, 255};
  return d;
}

// Each test gets a new GTK backend started against a host that serves /index.html, so every
// window's url has a page to load.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.assets["/index.html"] = AssetAnswer{"text/html", "<!doctype html><title>w</title>", {}};
    context_.scheme = "quorvane";
    ASSERT_TRUE(backend_->start(host_, context_).ok());
  }

  // Pumps until a toplevel with exactly this title is in the wanted map state. The result of
  // run_until is not kept: the value returned is the last report read, so on a time-out it can be
  // empty, or engaged with another map state.
  std::optional<WindowInfo> wait_for_window(const std::string& title,
                                            const std::string& map_state = "IsViewable") {
    std::optional<WindowInfo> info;
    run_until(*backend_, [&] {
      info = window_info(title);
      return info && info->map_state == map_state;
    });
    return info;
  }

  // Polls for up to 5s until the window manager names id as the active window.
  bool wait_for_active(unsigned long id) {
    return run_until(
        *backend_, [&] { return active_window() == id; }, 5s);
  }

  TestHost host_;
  AppContext context_;
  std::unique_ptr<Backend> backend_ = make_gtk_backend();
};

TEST_F(WindowTest, MainAndPopupTakeTheirGeometryAndHints) {
  ASSERT_TRUE(backend_->create_window(main_def()).ok());
  ASSERT_TRUE(backend_->create_window(popup_def()).ok());
  auto main = wait_for_window("Geometry Main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->width, 520);
  EXPECT_EQ(main->height, 610);
  // The centre must lie within 40 pixels of the screen's; for a width of 520, x is about 640 - 260
  // = 380.
  EXPECT_NEAR(main->x + main->width / 2, kScreenWidth / 2, 40);
  EXPECT_NEAR(main->y + main->height / 2, kScreenHeight / 2, 40);
  // The minimum size is set but no maximum, as the window is resizable; it is kept out of the
  // taskbar and not kept above others.
  const auto main_props = window_properties(main->id, {"WM_NORMAL_HINTS", "_NET_WM_STATE"});
  EXPECT_NE(main_props.find("minimum size: 440 by 560"), std::string::npos) << main_props;
  EXPECT_EQ(main_props.find("maximum size"), std::string::npos) << main_props;
  EXPECT_NE(main_props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << main_props;
  EXPECT_EQ(main_props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << main_props;
  // Meant to take the focus when created: it has it without being asked (the window manager
  // does not focus a new window that stays out of the taskbar by itself).
  ASSERT_TRUE(wait_for_active(main->id)) << "the main window did not take the focus";

  // Created hidden; shown, it stands at 5,10 without taking the focus.
  EXPECT_FALSE(backend_->is_visible("translation-popup").value());
  // This gives a wrong map time to happen before checking that the popup stays hidden.
  run_for(*backend_, 200ms);
  auto hidden = window_info("Geometry Popup");
  // Either no toplevel with that title exists yet, or it exists unmapped.
  EXPECT_TRUE(!hidden || hidden->map_state != "IsViewable");
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Show).ok());
  auto popup = wait_for_window("Geometry Popup");
  ASSERT_TRUE(popup);
  EXPECT_TRUE(backend_->is_visible("translation-popup").value());
  // The popup lands exactly at its definition's place, with no decoration offset.
  EXPECT_EQ(popup->x, 5);
  EXPECT_EQ(popup->y, 10);
  EXPECT_EQ(popup->width, 240);
  EXPECT_EQ(popup->height, 70);
  const auto props = window_properties(popup->id, {"_NET_WM_STATE", "_NET_WM_DESKTOP", "WM_HINTS",
                                                   "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"});
  // A fixed size shows up as equal minimum and maximum hints. Refusing focus shows up in WM_HINTS'
  // input field.
  for (const char* expected :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
        "Client accepts input or input focus: False", "minimum size: 240 by 70",
        "maximum size: 240 by 70"}) {
    EXPECT_NE(props.find(expected), std::string::npos) << expected << "\n" << props;
  }
  // On every workspace: the stick is recorded as desktop "all".
  EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
  // The motif hints' third field is the decorations: none.
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos)
      << props;
  // This lets a late focus change arrive before checking that main kept the focus.
  run_for(*backend_, 300ms);
  EXPECT_EQ(active_window(), main->id) << "showing the popup took the focus";
  // The page draws nothing: the window and its view show the definition's colour.
  std::optional<std::string> pixel;
  // The 1x1 crop at 120,35 is the popup's centre (240/2, 70/2), and ImageMagick's txt: output
  // names its colour as hex. It is polled for up to 10s while the page loads.
  EXPECT_TRUE(run_until(
      *backend_,
      [&] {
        pixel = testing::run_program(
            {"import", "-window", std::to_string(popup->id), "-crop", "1x1+120+35", "txt:-"});
        return pixel && pixel->find("#2F2F2F") != std::string::npos;
      },
      10s))
      << pixel.value_or("");

  // The window manager does not manage it, so no task list or pager lists it, and it stays on
  // screen on another workspace.
  const auto listed = testing::run_program({"xprop", "-root", "_NET_CLIENT_LIST"}).value_or("");
  // The id is formatted as 0x plus lowercase hex, to search for it in the text of the root
  // window's client list.
  auto hex = [](unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return std::string(text);
  };
  EXPECT_NE(listed.find(hex(main->id)), std::string::npos) << listed;
  EXPECT_EQ(listed.find(hex(popup->id)), std::string::npos) << listed;
  // Switching to workspace 1 unmaps the main window, which shows the switch took effect. The popup
  // must stay viewable there.
  ASSERT_TRUE(testing::run_program({"xdotool", "set_desktop", "1"}));
  EXPECT_TRUE(wait_for_window("Geometry Main", "IsUnMapped")) << "the workspace did not change";
  const auto elsewhere = window_info("Geometry Popup");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->map_state, "IsViewable");
  // The test returns to workspace 0 so the hide and show below happen where main is visible.
  ASSERT_TRUE(testing::run_program({"xdotool", "set_desktop", "0"}));
  ASSERT_TRUE(wait_for_window("Geometry Main"));

  // Hidden and shown again, it comes back at the same place.
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Hide).ok());
  // Waiting for the unmap before showing makes sure the second show maps the window anew.
  ASSERT_TRUE(wait_for_window("Geometry Popup", "IsUnMapped"));
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Show).ok());
  popup = wait_for_window("Geometry Popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->x, 5);
  EXPECT_EQ(popup->y, 10);
}

TEST_F(WindowTest, PreventedCloseKeepsTheWindowAndAnOtherCloseDestroysIt) {
  // The hook prevents only main's close and hides it instead, so "other" closes normally.
  host_.on_window = [&](std::string_view label, WindowEvent& event) {
    if (label == "main" && event.kind == WindowEvent::Kind::CloseRequested) {
      event.prevent_close();
      EXPECT_TRUE(backend_->window_op("main", WindowOp::Hide).ok());
    }
  };
  ASSERT_TRUE(backend_->create_window(main_def()).ok());
  WindowDefinition other = main_def();
  other.label = "other";
  other.title = "Geometry Other";
  ASSERT_TRUE(backend_->create_window(other).ok());
  auto main = wait_for_window("Geometry Main");
  auto second = wait_for_window("Geometry Other");
  ASSERT_TRUE(main && second);

  // The close request carries WM_DELETE_WINDOW as a close button would. Main must end up unmapped
  // but still known to the backend.
  ASSERT_TRUE(testing::send_close_request(main->id));
  ASSERT_TRUE(wait_for_window("Geometry Main", "IsUnMapped"));
  EXPECT_TRUE(backend_->has_window("main"));
  EXPECT_FALSE(backend_->is_visible("main").value());

  ASSERT_TRUE(testing::send_close_request(second->id));
  // The destroy comes asynchronously, so has_window is polled. Afterwards any operation on the
  // label fails.
  ASSERT_TRUE(run_until(*backend_, [&] { return !backend_->has_window("other"); }));
  EXPECT_FALSE(backend_->window_op("other", WindowOp::Show).ok());
  // Only close-related events are kept. Main has a CloseRequested but no Destroyed, because its
  // close was prevented.
  std::vector<std::pair<std::string, WindowEvent::Kind>> closes;
  for (const auto& e : host_.window_events) {
    if (e.second == WindowEvent::Kind::CloseRequested || e.second == WindowEvent::Kind::Destroyed) {
      closes.push_back(e);
    }
  }
  const std::vector<std::pair<std::string, WindowEvent::Kind>> expected{
      {"main", WindowEvent::Kind::CloseRequested},
      {"other", WindowEvent::Kind::CloseRequested},
      {"other", WindowEvent::Kind::Destroyed}};
  EXPECT_EQ(closes, expected);

  // The hidden main window comes back.
  ASSERT_TRUE(backend_->window_op("main", WindowOp::Show).ok());
  // Show works on the window whose close was prevented.
  EXPECT_TRUE(wait_for_window("Geometry Main"));
}

TEST_F(WindowTest, UnminimizeShowAndFocusBringTheWindowBack) {
  ASSERT_TRUE(backend_->create_window(main_def()).ok());
  WindowDefinition other = main_def();
  other.label = "other";
  other.title = "Geometry Other";
  // Main is mapped before "other" is created, so main is the one that later has to win the focus
  // back.
  auto main = wait_for_window("Geometry Main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(backend_->create_window(other).ok());
  auto second = wait_for_window("Geometry Other");
  ASSERT_TRUE(second);

  // The three operations run in this order, and each must succeed whatever state the window is in,
  // so one sequence restores both a minimized and a hidden window.
  auto bring_back = [&] {
    for (WindowOp op : {WindowOp::Unminimize, WindowOp::Show, WindowOp::Focus}) {
      EXPECT_TRUE(backend_->window_op("main", op).ok());
    }
  };
  // From minimized.
  ASSERT_TRUE(testing::run_program({"xdotool", "windowminimize", std::to_string(main->id)}));
  ASSERT_TRUE(wait_for_window("Geometry Main", "IsUnMapped"));
  ASSERT_TRUE(backend_->window_op("other", WindowOp::Focus).ok());
  ASSERT_TRUE(wait_for_active(second->id));
  bring_back();
  EXPECT_TRUE(wait_for_window("Geometry Main"));
  EXPECT_TRUE(wait_for_active(main->id));
  // After coming back, the window must no longer carry the hidden state.
  EXPECT_EQ(window_properties(main->id, {"_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);

  // From hidden, with another window focused.
  ASSERT_TRUE(backend_->window_op("other", WindowOp::Focus).ok());
  ASSERT_TRUE(wait_for_active(second->id));
  // This time the window is hidden through the backend, while "other" holds the focus.
  ASSERT_TRUE(backend_->window_op("main", WindowOp::Hide).ok());
  ASSERT_TRUE(wait_for_window("Geometry Main", "IsUnMapped"));
  bring_back();
  EXPECT_TRUE(wait_for_window("Geometry Main"));
  EXPECT_TRUE(wait_for_active(main->id));
}

// A plain window under the popup that counts the clicks it gets.
struct ClickCounter {
  // The member initializer creates the GTK window before the constructor body runs.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  int presses = 0;
  ClickCounter() {
    gtk_window_set_title(GTK_WINDOW(window), "Below");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    // The unary plus turns the captureless lambda into a function pointer for G_CALLBACK. The
    // counter is reached through `this`, passed as user data, so the object must not move while
    // the window lives. Returning TRUE stops any further handlers.
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       ++static_cast<ClickCounter*>(self)->presses;
                       return TRUE;
                     }),
                     this);
    gtk_widget_show(window);
  }
  ~ClickCounter() { gtk_widget_destroy(window); }
};

TEST_F(WindowTest, IgnoringCursorEventsLetsClicksThroughUntilRestored) {
  // Below covers 0,0 to 400,200, under the popup's area of 5..244 by 10..79.
  ClickCounter below;
  ASSERT_TRUE(wait_for_window("Below"));
  ASSERT_TRUE(backend_->create_window(popup_def()).ok());
  // Made click-through while hidden, as at start-up, and shown twice.
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::IgnoreCursorEvents).ok());
  // Each pass hides and shows again, so click-through must survive every remap. The clicks at x
  // 60, then 61, lie inside both windows, and the presses must reach 1, then 2.
  for (int show = 0; show < 2; ++show) {
    ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Hide).ok());
    ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Show).ok());
    ASSERT_TRUE(wait_for_window("Geometry Popup"));
    run_for(*backend_, 300ms);
    ASSERT_TRUE(testing::click_at(60 + show, 40, 1));
    EXPECT_TRUE(run_until(
        *backend_, [&] { return below.presses == show + 1; }, 5s))
        << "the click did not reach the window below the popup";
  }

  // After cursor events are accepted again, the same spot belongs to the popup, so the count must
  // stay at 2 after half a second.
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::AcceptCursorEvents).ok());
  run_for(*backend_, 300ms);
  ASSERT_TRUE(testing::click_at(60, 40, 1));
  run_for(*backend_, 500ms);
  EXPECT_EQ(below.presses, 2) << "the popup let a click through after accepting cursor events";
  // Outside the popup the window below is reached as before.
  ASSERT_TRUE(testing::click_at(300, 150, 1));
  EXPECT_TRUE(run_until(
      *backend_, [&] { return below.presses == 3; }, 5s));
}

TEST_F(WindowTest, ThePopupIsSeenOverAFullscreenFocusedGame) {
  // The popup colour matches popup_def's background of 47,47,47.
  constexpr unsigned long kPopupColour = 0x2F2F2F, kGameColour = 0x00C000;
  testing::FullscreenWindow game("Fullscreen Game", kGameColour);
  // The game must cover the whole 1280 by 1024 screen and be active before the popup exists.
  ASSERT_TRUE(run_until(*backend_, [&] {
    auto info = window_info("Fullscreen Game");
    return info && info->map_state == "IsViewable" && info->width == kScreenWidth &&
           info->height == kScreenHeight && active_window() == game.id();
  })) << "the game did not become a focused fullscreen window";
  ASSERT_TRUE(backend_->create_window(popup_def()).ok());
  // The popup is made click-through before its first show, as in the click test.
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::IgnoreCursorEvents).ok());

  // Inside the popup its own colour, around it the game's, and the game keeps the focus.
  const std::vector<std::pair<int, int>> inside{{6, 11}, {243, 11}, {6, 78}, {243, 78}, {125, 45}};
  const std::vector<std::pair<int, int>> outside{{4, 45}, {246, 45}, {125, 81}, {640, 500}};
  auto popup_on_screen = [&] {
    for (auto [x, y] : inside) {
      if (testing::screen_pixel(x, y) != kPopupColour) return false;
    }
    for (auto [x, y] : outside) {
      if (testing::screen_pixel(x, y) != kGameColour) return false;
    }
    return true;
  };
  // SCOPED_TRACE labels each failure with the step. Both the window manager's active window and
  // the X server's input focus must stay with the game.
  auto expect_seen = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(wait_for_window("Geometry Popup"));
    EXPECT_TRUE(run_until(*backend_, popup_on_screen, 10s))
        << std::hex << "centre 0x" << testing::screen_pixel(125, 45);
    EXPECT_EQ(active_window(), game.id());
    EXPECT_EQ(testing::input_focus(), game.id());
  };
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Show).ok());
  expect_seen("first show");

  // The player switches away and back to the game, which the window manager raises again.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "Other Program");
  gtk_widget_show(other);
  // Another program takes the focus, and is then destroyed before the game is activated again.
  ASSERT_TRUE(run_until(*backend_, [&] {
    auto info = window_info("Other Program");
    return info && active_window() == info->id;
  }));
  gtk_widget_destroy(other);
  ASSERT_TRUE(testing::run_program({"xdotool", "windowactivate", std::to_string(game.id())}));
  ASSERT_TRUE(run_until(*backend_, [&] { return active_window() == game.id(); }));
  expect_seen("the game raised again");

  // Hidden, and shown again over the game.
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Hide).ok());
  ASSERT_TRUE(wait_for_window("Geometry Popup", "IsUnMapped"));
  // Once the popup is unmapped, the centre must show the game's colour before the popup is shown
  // again.
  EXPECT_TRUE(run_until(*backend_, [&] { return testing::screen_pixel(125, 45) == kGameColour; }));
  ASSERT_TRUE(backend_->window_op("translation-popup", WindowOp::Show).ok());
  expect_seen("second show");
}

}  // namespace
}  // namespace desktop
