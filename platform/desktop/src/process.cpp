// Process restart by execv of the program read at start, with the original arguments.

#include "desktop/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace desktop {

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
