#pragma once
// The real program started as a user would, with its own configuration, data and runtime folders,
// its standard output and error captured in files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvane::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return condition();
}

// The folders one user's session gives the program.
struct Session {
  explicit Session(const std::string& name) {
    // Short: the single-instance socket lives below it, and socket paths are limited.
    (void)name;
    std::string pattern = "/tmp/qv-e2e-XXXXXX";
    root = mkdtemp(pattern.data());
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directories(root / "tmp");
  }
  ~Session() { fs::remove_all(root); }

  fs::path config_dir() const { return root / "config" / "com.quorvane.desktop"; }
  fs::path settings_file() const { return config_dir() / "settings.json"; }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_RUNTIME_DIR", (root / "run").string()},
            {"HOME", root.string()},
            // Start-up cleans the temporary folder of update leftovers: a private one.
            {"TMPDIR", (root / "tmp").string()},
            // The release program's update check goes to a loopback port where nothing
            // listens instead of the real file host; loopback servers stay direct.
            {"https_proxy", "http://127.0.0.1:9"},
            {"no_proxy", "127.0.0.1,localhost"}};
  }

  fs::path root;
};

class Program {
 public:
  Program(const std::string& binary, const Session& session,
          std::map<std::string, std::string> extra = {}, const std::string& tag = "first")
      : out_(session.root / (tag + ".out")), err_(session.root / (tag + ".err")) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      auto eq = text.find('=');
      if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (auto& [key, value] : session.environment()) env[key] = value;
    for (auto& [key, value] : extra) env[key] = value;
    std::vector<std::string> texts;
    for (auto& [key, value] : env) texts.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = binary;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Program() {
    if (running()) {
      kill(pid_, SIGKILL);
      wait_for_exit(5s);
    }
  }

  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0 || exit_code_) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  // The exit code, once the process has ended within the time-out.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = 15s) {
    eventually([&] { return !running(); }, timeout);
    return exit_code_;
  }
  std::string standard_output() const { return read_file(out_); }
  std::string standard_error() const { return read_file(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace quorvane::e2e
