/*
 * Lets tests inspect and drive the X display from outside the application. run_program spawns a
 * command-line tool and captures its stdout; window_info, window_properties and active_window
 * parse that text with regexes. send_close_request, screen_pixel and input_focus each open and
 * close their own Xlib connection per call. FullscreenWindow owns a display connection and a
 * window requesting fullscreen state for the object's lifetime. Failures surface as nullopt, an
 * empty string, 0 or 0xFFFFFFFF, not as exceptions.
 */
#include "x11_tools.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

extern char** environ;

namespace desktop::testing {

std::optional<std::string> run_program(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // The pipe carries the child's stdout back to this process.
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // The child's stderr goes to /dev/null so tool warnings never mix into the captured text.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0]; the pointers stay valid because `argv` outlives the
  // call.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read below would never see end-of-file after the child
  // exits.
  close(pipe_fds[1]);
  std::string out;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  }
  close(pipe_fds[0]);
  // When spawning failed there is no child to wait for.
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal or non-zero exit yields nullopt even if some output was read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::optional<WindowInfo> window_info(const std::string& title) {
  // On any tool failure, such as no window having that exact title, there is nothing to parse.
  auto out = run_program({"xwininfo", "-name", title});
  if (!out) return std::nullopt;
  WindowInfo info;
  std::smatch m;
  // Any field whose pattern is absent becomes -1; `m` is reused for each search.
  auto number = [&](const char* pattern) {
    return std::regex_search(*out, m, std::regex(pattern)) ? std::stoi(m[1]) : -1;
  };
  // Parsed as hex, e.g. "0x1a00003" gives 27262979; without a match, `id` keeps WindowInfo's
  // default.
  if (std::regex_search(*out, m, std::regex(R"(Window id: (0x[0-9a-f]+))"))) {
    info.id = std::stoul(m[1], nullptr, 16);
  }
  // The sign is allowed because a window partly off-screen has a negative absolute position.
  info.x = number(R"(Absolute upper-left X:\s+(-?\d+))");
  info.y = number(R"(Absolute upper-left Y:\s+(-?\d+))");
  info.width = number(R"(Width:\s+(\d+))");
  info.height = number(R"(Height:\s+(\d+))");
  if (std::regex_search(*out, m, std::regex(R"(Map State:\s+(\w+))"))) info.map_state = m[1];
  return info;
}

std::string window_properties(unsigned long id, const std::vector<std::string>& properties) {
  std::vector<std::string> argv{"xprop", "-id", std::to_string(id)};
  argv.insert(argv.end(), properties.begin(), properties.end());
  // Failure and empty output both give "", so callers cannot tell them apart.
  return run_program(argv).value_or("");
}

unsigned long active_window() {
  auto out = run_program({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  std::smatch m;
  // 0 means the tool failed or printed no window id.
  if (!out || !std::regex_search(*out, m, std::regex(R"(window id # (0x[0-9a-f]+))"))) return 0;
  return std::stoul(m[1], nullptr, 16);
}

bool send_close_request(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Zero-initialised so every unset field of the client message is 0.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW asks the window to close the same way a
  // window manager's close button does.
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Success only means the event was sent, not that the window closed.
  const bool sent = XSendEvent(display, id, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

bool click_at(int x, int y, int button) {
  // No --sync: it waits in vain when the pointer is already there; XTest keeps the order anyway.
  return run_program({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                      std::to_string(button)})
      .has_value();
}

unsigned long screen_pixel(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  // 0xFFFFFFFF is the failure value; a masked pixel never exceeds 0xFFFFFF, so the two cannot
  // collide.
  if (display == nullptr) return 0xFFFFFFFF;
  unsigned long value = 0xFFFFFFFF;
  if (XImage* image =
          XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
    // Keeps the low 24 bits, e.g. 0xFF336699 becomes 0x336699.
    value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return value;
}

unsigned long input_focus() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window focus = 0;
  int revert = 0;
  // The revert mode is discarded; `focus` may also be a special value such as None (0).
  XGetInputFocus(display, &focus, &revert);
  XCloseDisplay(display);
  return focus;
}

FullscreenWindow::FullscreenWindow(const std::string& title, unsigned long colour)
    : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  // Without a display no window is made, and the destructor skips cleanup the same way.
  if (display == nullptr) return;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = colour;
  window_ = XCreateWindow(display, DefaultRootWindow(display), 100, 100, 640, 480, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
  XStoreName(display, window_, title.c_str());
  Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  // Setting _NET_WM_STATE before mapping asks the window manager to show the window fullscreen
  // from the start, not at 640x480.
  XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  XMapWindow(display, window_);
  // Waits until the server has handled these requests, so the window exists when the constructor
  // returns.
  XSync(display, False);
}

FullscreenWindow::~FullscreenWindow() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace desktop::testing
