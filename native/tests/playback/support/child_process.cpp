/*
 * Starts a program found through PATH with the test's environment, and reaps it. wait clears the
 * pid before waiting, so each child is reaped once and any later call returns -1.
 */
#include "child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace quorvane::playback_test {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    pid_ = -1;
    throw std::runtime_error("could not start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  // A stopped child would not act on SIGTERM, so it is resumed first.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  (void)wait();
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  const pid_t pid = pid_;
  pid_ = -1;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::playback_test
