#pragma once
// Looking at windows from outside, the way a window manager or a user sees them: xwininfo,
// xprop and xdotool, plus the close request a window manager sends.

#include <optional>
#include <string>
#include <vector>

namespace desktop::testing {

// Runs a program (no shell) and returns its standard output; nullopt when it fails.
std::optional<std::string> run_program(const std::vector<std::string>& argv);

struct WindowInfo {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string map_state;  // "IsViewable", "IsUnMapped", ...
};

// The toplevel whose name is exactly `title`, as xwininfo reports it.
std::optional<WindowInfo> window_info(const std::string& title);

// xprop's report of the named properties of the window `id`.
std::string window_properties(unsigned long id, const std::vector<std::string>& properties);

// The window the window manager reports as active (_NET_ACTIVE_WINDOW), 0 when none.
unsigned long active_window();

// Sends WM_DELETE_WINDOW to the window, as a window manager does for its close button.
bool send_close_request(unsigned long id);

// Pointer moves and clicks through XTest (xdotool).
bool click_at(int x, int y, int button);

// The colour on screen at x,y as 0xRRGGBB, read from the root window.
unsigned long screen_pixel(int x, int y);

// The window that has the keyboard focus (XGetInputFocus).
unsigned long input_focus();

// A plain X window that asks the window manager for fullscreen from its first map, as a game
// does. The X server paints it in its background colour, with no client drawing involved.
class FullscreenWindow {
 public:
  FullscreenWindow(const std::string& title, unsigned long colour);
  ~FullscreenWindow();
  FullscreenWindow(const FullscreenWindow&) = delete;
  FullscreenWindow& operator=(const FullscreenWindow&) = delete;
  unsigned long id() const { return window_; }

 private:
  void* display_;
  unsigned long window_ = 0;
};

}  // namespace desktop::testing
