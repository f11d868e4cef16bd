#pragma once
// A program run beside a test: started with the test's environment, waited for to its end.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvane::playback_test {

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; the exit code, or -1 when it did not exit by itself.
  int wait();

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvane::playback_test
