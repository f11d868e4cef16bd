#pragma once
// Starting a helper program and waiting for it, for the tests of the process-level services.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace desktop::testing {

// Starts `argv` in `cwd` (if given) with standard error going to `stderr_file` (if given);
// returns its pid, or -1.
inline pid_t start_program(const std::vector<std::string>& argv,
                           const std::optional<std::string>& cwd = std::nullopt,
                           const std::optional<std::string>& stderr_file = std::nullopt) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  if (stderr_file) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for `pid`; its exit code, or -1 when it did not exit normally.
inline int wait_program(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `argv` in `cwd` (if given) and returns its exit code, or -1 when it did not exit normally.
inline int run_program(const std::vector<std::string>& argv,
                       const std::optional<std::string>& cwd = std::nullopt,
                       const std::optional<std::string>& stderr_file = std::nullopt) {
  return wait_program(start_program(argv, cwd, stderr_file));
}

// A fresh folder, removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "desktop-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace desktop::testing
