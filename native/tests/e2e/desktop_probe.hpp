#pragma once
// What a user sees and does on the X display: the program's windows by title and process, their
// visibility and geometry, closing a window as a window manager does, clicks and key presses.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::e2e {

struct Geometry {
  int x = 0, y = 0;  // on the root window
  int width = 0, height = 0;
};

class DesktopProbe {
 public:
  DesktopProbe() : display_(XOpenDisplay(nullptr)) {
    // Windows come and go while we look: a vanished one is simply not found.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~DesktopProbe() {
    if (display_) XCloseDisplay(display_);
  }
  DesktopProbe(const DesktopProbe&) = delete;
  DesktopProbe& operator=(const DesktopProbe&) = delete;

  Display* display() const { return display_; }

  // Every window of the tree with this title that belongs to process `pid`.
  std::vector<Window> windows_named(const std::string& title, pid_t pid) {
    std::vector<Window> found;
    collect(DefaultRootWindow(display_), title, pid, found);
    return found;
  }

  // The program's window with this title and a size within the bounds (the tray icon's plug
  // shares the product name with the main window).
  std::optional<Window> window(const std::string& title, pid_t pid, int min_width = 100) {
    for (Window w : windows_named(title, pid)) {
      auto g = geometry(w);
      if (g && g->width >= min_width) return w;
    }
    return std::nullopt;
  }
  std::optional<Window> tray_icon(pid_t pid) {
    for (Window w : windows_named("Quorvane", pid)) {
      auto g = geometry(w);
      if (g && g->width < 100 && viewable(w)) return w;
    }
    return std::nullopt;
  }

  bool viewable(Window w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, w, &attributes)) return false;
    return attributes.map_state == IsViewable;
  }

  // Whether the keyboard focus is on `w` or inside it, and the window manager calls it active.
  bool focused(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    bool inside = false;
    for (Window at = focus; at != 0 && at != PointerRoot;) {
      if (at == w) {
        inside = true;
        break;
      }
      Window root, parent;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, at, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (at == root) break;
      at = parent;
    }
    return inside && active_window() == w;
  }

  Window active_window() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) != Success ||
        !data) {
      return 0;
    }
    Window found = count == 1 ? *reinterpret_cast<Window*>(data) : 0;
    XFree(data);
    return found;
  }

  std::optional<Geometry> geometry(Window w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, w, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{x, y, attributes.width, attributes.height};
  }

  // What a window manager sends when the user clicks the close button.
  void request_close(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
  }

  void click(int x, int y, unsigned button) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, button, True, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }
  void click_centre(Window w, unsigned button) {
    auto g = geometry(w);
    if (g) click(g->x + g->width / 2, g->y + g->height / 2, button);
  }

  // One key going down or up, as a real keyboard sends it; a key held down is repeated by the
  // X server's auto-repeat like a real one.
  void key(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, 0);
    XSync(display_, False);
  }

  void tap(KeySym key) {
    KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, 0);
    XSync(display_, False);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

 private:
  std::optional<std::string> title_of(Window w) {
    XTextProperty property;
    Atom utf8 = XInternAtom(display_, "_NET_WM_NAME", False);
    if (XGetTextProperty(display_, w, &property, utf8) && property.value) {
      std::string title(reinterpret_cast<char*>(property.value), property.nitems);
      XFree(property.value);
      return title;
    }
    char* name = nullptr;
    if (XFetchName(display_, w, &name) && name) {
      std::string title(name);
      XFree(name);
      return title;
    }
    return std::nullopt;
  }

  std::optional<pid_t> pid_of(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data) {
      return std::nullopt;
    }
    pid_t pid = count == 1 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : 0;
    XFree(data);
    return pid;
  }

  void collect(Window w, const std::string& title, pid_t pid, std::vector<Window>& found) {
    auto name = title_of(w);
    if (name && *name == title && pid_of(w) == pid) found.push_back(w);
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    for (Window child : list) collect(child, title, pid, found);
  }

  Display* display_;
};

}  // namespace quorvane::e2e
