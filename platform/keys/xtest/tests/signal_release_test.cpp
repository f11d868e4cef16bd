// A process stopped by a signal while it holds keys through the layer: the keys go up and the
// remapped keycode gets its symbols back before the process ends, even with its main thread busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "key_recorder.hpp"

extern char** environ;

namespace {

struct Case {
  int signal_number;
  const char* mode;
};

TEST(SignalRelease, HeldKeysGoUpWhenTheProcessIsStopped) {
  const auto mapping_before = keys::testing::keyboard_mapping();
  for (const Case c : {Case{SIGTERM, "idle"}, Case{SIGINT, "busy"}, Case{SIGHUP, "busy"}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " " + c.mode);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char path[] = QUORVANE_KEY_HOLDER;
    std::string mode = c.mode;
    char shift[] = "Shift", letter[] = "x", function[] = "F15", remapped[] = "e-acute";
    char* argv[] = {path, mode.data(), shift, letter, function, remapped, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[16] = {};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    close(out[0]);
    ASSERT_EQ(std::string(line), "held\n");
    EXPECT_EQ(keys::testing::keys_down().size(), 4u);

    kill(pid, c.signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before);
  }
}

}  // namespace
