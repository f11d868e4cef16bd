// Process restart by execv of the program read at start, with the original arguments.

#include "desktop/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace desktop {
namespace {

// Libraries open files without close-on-exec (the sound server's memfd, /proc/meminfo, cgroup
// files, /dev/urandom); the new image would inherit them, a few more with every restart. Marked
// rather than closed, so that the program keeps working when execv fails.
void close_on_exec_from_3() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

ProcessRestart::ProcessRestart() : arguments_(process_arguments()) {
  std::vector<char> path(4096);
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    startup_error_ = "the program's path could not be read";
  } else {
    program_.assign(path.data(), static_cast<std::size_t>(length));
  }
  if (arguments_.empty()) arguments_.push_back(program_);
}

base::Status ProcessRestart::restart() const {
  if (!startup_error_.empty()) {
    return base::fail("Could not restart the application: " + startup_error_ + ".");
  }
  std::vector<char*> argv;
  for (const auto& argument : arguments_) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The new image inherits the signal mask of this thread; it starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  close_on_exec_from_3();
  execv(program_.c_str(), argv.data());
  return base::fail("Could not restart the application: " + std::string(std::strerror(errno)) +
                    ".");
}

bool ProcessRestart::handle(App& app, std::string_view operation, Invocation& call) {
  (void)app;
  if (operation != "restart") return false;
  auto restarted = restart();
  call.reply.reject(restarted.error());
  return true;
}

}  // namespace desktop
