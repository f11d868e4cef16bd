// The real program under Xvfb: a shortcut that another X client grabbed first does not stop
// start-up, the failure is written to standard error, and the other shortcut is held.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xtest_keyboard.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using desktop::testing::OtherClientGrab;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program in a home of its own, its standard error in a file.
class Program {
 public:
  explicit Program(const std::string& settings_json) {
    char pattern[] = "/tmp/quorvane-shortcuts-XXXXXX";
    root_ = mkdtemp(pattern);
    for (const char* dir : {"home", "config/com.quorvane.desktop", "data", "runtime"}) {
      fs::create_directories(root_ / dir);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(root_ / "config/com.quorvane.desktop/settings.json") << settings_json;

    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", (root_ / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
      const std::string err = (root_ / "stderr").string();
      if (!freopen(err.c_str(), "w", stderr)) _exit(126);
      execl(QUORVANE_PROGRAM, QUORVANE_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~Program() {
    if (pid_ > 0 && running()) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(50ms);
      if (running()) kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  std::string standard_error() const { return read_file(root_ / "stderr"); }

  // Waits until standard error holds `text`; false when the program ended or time ran out.
  bool wait_for_error_text(const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (standard_error().find(text) != std::string::npos) return true;
      if (!running()) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

TEST(ShortcutsInTheProgram, ATakenShortcutAtStartUpIsReportedAndStartUpGoesOn) {
  OtherClientGrab other(XK_c, ControlMask | ShiftMask);
  ASSERT_TRUE(other.ok());
  // Lower case with spaces: the same shortcut as "Ctrl+Shift+G".
  Program program(R"({"voiceHotkey": " ctrl + shift + g ", "chatHotkey": "Ctrl+Shift+C"})");

  ASSERT_TRUE(program.wait_for_error_text(
      "Could not register shortcuts: Ctrl+Shift+KeyC is already taken by another application.\n",
      60s))
      << program.standard_error();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(program.running()) << program.standard_error();

  // The voice shortcut is the program's, with every lock variant; nothing of the chat shortcut
  // beyond the other client's grab was left behind.
  for (const unsigned locks : {0u, unsigned{LockMask}, desktop::testing::num_lock_mask()}) {
    OtherClientGrab voice(XK_g, ControlMask | ShiftMask | locks);
    EXPECT_FALSE(voice.ok()) << "locks " << locks;
    OtherClientGrab chat_variant(XK_c, ControlMask | ShiftMask | LockMask | locks);
    EXPECT_TRUE(chat_variant.ok()) << "locks " << locks;
  }
}

}  // namespace
}  // namespace quorvane
