// The signal path: the handler only writes the signal's number to a pipe (async-signal-safe); a
// thread of its own, blocked on that pipe, releases the keys through a fresh X connection and then
// ends the process with the same signal. It does not depend on any other thread being free.
#include "keys/xtest/xtest_keyboard.hpp"

// Xlib after the headers that use base::Status: its Status macro would rename it.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "held_keys_registry.hpp"
#include "key_record.hpp"

#undef Status

namespace keys::xtest {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// A key event another thread already had on its way when the stop was set still lands after the
// first release; a second round catches it.
constexpr auto kSecondRound = std::chrono::milliseconds(30);

constexpr unsigned kGiveUpAfterSeconds = 3;

int g_pipe_write = -1;

void on_signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(g_pipe_write, &byte, 1);
  errno = saved;
}

void release_and_exit(int read_end) {
  unsigned char byte = 0;
  while (read(read_end, &byte, 1) != 1) {
    if (errno != EINTR) return;
  }
  const int signal_number = byte;
  registry::set_stopping();
  // A stop must stay a stop: should the X server not answer, the process still ends.
  alarm(kGiveUpAfterSeconds);
  Display* display = registry::anything_held() ? XOpenDisplay(nullptr) : nullptr;
  if (display) {
    registry::release_everything(display);
    std::this_thread::sleep_for(kSecondRound);
    registry::release_everything(display);
    XCloseDisplay(display);
    key_record::forget();
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

base::Status release_held_keys_on_signals() {
  static std::mutex mutex;
  static bool installed = false;
  std::lock_guard lock(mutex);
  if (installed) return {};

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return base::fail(std::string("Could not watch for signals: ") + std::strerror(errno));
  }
  // The thread takes none of the signals itself; the handler may run on any other thread.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    std::thread(release_and_exit, ends[0]).detach();
  } catch (const std::exception& error) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(ends[0]);
    close(ends[1]);
    return base::fail(std::string("Could not watch for signals: ") + error.what());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  g_pipe_write = ends[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kSignals) sigaction(signal_number, &action, nullptr);
  installed = true;
  return {};
}

}  // namespace keys::xtest
