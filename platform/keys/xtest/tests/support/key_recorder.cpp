#include "key_recorder.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace keys::testing {
namespace {

using Clock = std::chrono::steady_clock;

KeyEvent parse(const std::string& line) {
  std::istringstream in(line);
  std::string kind, character;
  KeyEvent event;
  in >> kind >> event.keycode >> event.keysym >> event.time >> character >> event.state;
  event.down = kind == "down";
  if (character.size() > 2 && character.rfind("U+", 0) == 0) {
    event.character = static_cast<char32_t>(std::stoul(character.substr(2), nullptr, 16));
  }
  return event;
}

struct DisplayHandle {
  Display* display = XOpenDisplay(nullptr);
  ~DisplayHandle() {
    if (display) XCloseDisplay(display);
  }
};

}  // namespace

KeyRecorder::KeyRecorder() {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  char path[] = QUORVANE_KEY_RECORDER;
  char* argv[] = {path, nullptr};
  if (posix_spawn(&pid_, path, &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start the key recorder");
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  // The first line is "ready".
  bool ready = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!ready && Clock::now() < deadline) {
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(n));
    if (auto eol = pending_.find('\n'); eol != std::string::npos) {
      ready = pending_.substr(0, eol) == "ready";
      pending_.erase(0, eol + 1);
    }
  }
  if (!ready) throw std::runtime_error("the key recorder did not take the focus");
}

KeyRecorder::~KeyRecorder() {
  if (in_ >= 0) close(in_);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(20000);
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) close(out_);
}

std::vector<KeyEvent> KeyRecorder::wait_until(
    const std::function<bool(const std::vector<KeyEvent>&)>& done,
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done(events_) && Clock::now() < deadline) {
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (auto eol = pending_.find('\n'); eol != std::string::npos; eol = pending_.find('\n')) {
      events_.push_back(parse(pending_.substr(0, eol)));
      pending_.erase(0, eol + 1);
    }
  }
  return events_;
}

std::vector<KeyEvent> KeyRecorder::wait_for_release(const std::string& keysym,
                                                    std::chrono::milliseconds limit) {
  return wait_until(
      [&](const std::vector<KeyEvent>& events) {
        for (const auto& event : events) {
          if (!event.down && event.keysym == keysym) return true;
        }
        return false;
      },
      limit);
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string typed_text(const std::vector<KeyEvent>& events) {
  std::string text;
  for (const auto& event : events) {
    if (event.down && event.character != 0) text += utf8(event.character);
  }
  return text;
}

std::vector<std::string> key_sequence(const std::vector<KeyEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back((event.down ? "down " : "up ") + event.keysym);
  return out;
}

std::vector<unsigned> keys_down() {
  DisplayHandle handle;
  std::vector<unsigned> down;
  if (!handle.display) return down;
  char keys[32] = {};
  XQueryKeymap(handle.display, keys);
  for (unsigned code = 0; code < 256; ++code) {
    if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
  }
  return down;
}

std::vector<unsigned long> keyboard_mapping() {
  DisplayHandle handle;
  std::vector<unsigned long> mapping;
  if (!handle.display) return mapping;
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(handle.display, &min, &max);
  KeySym* symbols =
      XGetKeyboardMapping(handle.display, static_cast<KeyCode>(min), max - min + 1, &per);
  if (!symbols) return mapping;
  mapping.assign(symbols, symbols + (max - min + 1) * per);
  XFree(symbols);
  return mapping;
}

bool set_layout(const std::string& layout) {
  const std::string command = "setxkbmap " + layout;
  return std::system(command.c_str()) == 0;
}

void set_locks(bool caps_lock, unsigned group) {
  DisplayHandle handle;
  if (!handle.display) return;
  XkbLockModifiers(handle.display, XkbUseCoreKbd, LockMask, caps_lock ? LockMask : 0);
  XkbLockGroup(handle.display, XkbUseCoreKbd, group);
  XSync(handle.display, False);
}

bool caps_lock_on() {
  DisplayHandle handle;
  XkbStateRec state{};
  if (!handle.display || XkbGetState(handle.display, XkbUseCoreKbd, &state) != Success) {
    return false;
  }
  return (state.locked_mods & LockMask) != 0;
}

}  // namespace keys::testing
