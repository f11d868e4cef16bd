// A process stopped by a signal while it holds keys through the layer: the keys go up and the
// remapped keycode gets its symbols back before the process ends, even with its main thread busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "key_recorder.hpp"

extern char** environ;

namespace {

// Starts the key holder with these arguments and waits for its first line.
pid_t start_holder(std::vector<std::string> args, const std::string& first_line) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char path[] = QUORVANE_KEY_HOLDER;
  std::vector<char*> argv = {path};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  for (char c = 0; line.size() < 64 && read(out[0], &c, 1) == 1 && c != '\n';) line += c;
  close(out[0]);
  if (spawned != 0) return -1;
  EXPECT_EQ(line, first_line);
  return pid;
}

// Waits for the holder's end; true if the signal itself ended it.
bool ended_by(pid_t pid, int signal_number) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

struct Case {
  int signal_number;
  const char* mode;
  bool plain;  // pressed as plain keys, with the user's Caps Lock turned off meanwhile
};

TEST(SignalRelease, HeldKeysGoUpWhenTheProcessIsStopped) {
  const auto mapping_before = keys::testing::keyboard_mapping();
  for (const Case c : {Case{SIGTERM, "idle", false}, Case{SIGINT, "busy", false},
                       Case{SIGHUP, "busy", false}, Case{SIGTERM, "idle", true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " " + c.mode +
                 (c.plain ? " plain" : ""));
    keys::testing::set_locks(c.plain, 0);
    std::vector<std::string> args = {c.mode, "Shift", "x", "F15", "e-acute"};
    if (c.plain) args.insert(args.begin() + 1, "plain");
    const pid_t pid = start_holder(args, "held");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(keys::testing::keys_down().size(), 4u);
    EXPECT_FALSE(keys::testing::caps_lock_on());

    kill(pid, c.signal_number);
    EXPECT_TRUE(ended_by(pid, c.signal_number));
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before);
    EXPECT_EQ(keys::testing::caps_lock_on(), c.plain);
    keys::testing::set_locks(false, 0);
  }
}

TEST(SignalRelease, AStopAtAnyMomentOfTypingLeavesNoKeyDownAndNoKeycodeRemapped) {
  const auto mapping_before = keys::testing::keyboard_mapping();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // From the first keys to well into the text, where the free keycodes are being reused.
  std::uniform_int_distribution<int> moment_ms(0, 2500);
  constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int run = 0; run < 99; ++run) {
    const int signal_number = kSignals[run % 3];
    const int after = moment_ms(random);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + strsignal(signal_number) + " after " +
                 std::to_string(after) + " ms");
    const pid_t pid = start_holder({"type"}, "typing");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    kill(pid, signal_number);
    ASSERT_TRUE(ended_by(pid, signal_number));
    ASSERT_EQ(keys::testing::keys_down(), std::vector<unsigned>{});
    ASSERT_EQ(keys::testing::keyboard_mapping(), mapping_before);
  }
}

}  // namespace
