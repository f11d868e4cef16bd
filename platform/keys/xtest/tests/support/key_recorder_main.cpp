// A small X client for the tests: one focused window that prints every key event it receives,
// one line each: "down|up <keycode> <keysym name> <server time ms> <character U+hex or -> <state>".
// It prints "ready" once it has the focus, and ends when its standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "key recorder: no display\n");
    return 1;
  }
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 100, 0, 0, 0xFFFFFF);
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  // Xlib loads its keyboard map and starts following its changes on first use; a change made
  // between the two would never reach it. A running game has long done this.
  XKeysymToKeycode(display, XK_a);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      }
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      char buffer[32];
      KeySym keysym = NoSymbol;
      XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      const char* name = XKeysymToString(keysym);
      const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
      if (character != 0 && character >= 0x20 && character != 0x7F) {
        std::printf("%s %u %s %lu U+%X %u\n", event.type == KeyPress ? "down" : "up",
                    event.xkey.keycode, name ? name : "NoSymbol", event.xkey.time,
                    static_cast<unsigned>(character), event.xkey.state);
      } else {
        std::printf("%s %u %s %lu - %u\n", event.type == KeyPress ? "down" : "up",
                    event.xkey.keycode, name ? name : "NoSymbol", event.xkey.time,
                    event.xkey.state);
      }
      std::fflush(stdout);
    }
    poll(fds, 2, 1000);
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
