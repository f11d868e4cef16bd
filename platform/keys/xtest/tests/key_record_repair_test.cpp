// A process killed (SIGKILL) while it holds keys through the layer leaves them down and their
// keycodes remapped; the next start repairs from the record, and only what is still as it left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "key_recorder.hpp"
#include "keys/xtest/xtest_keyboard.hpp"

// After the test framework: Xlib's macros (None, Status) would clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One folder for the process: the layer keeps writing to the last record path it was given.
const fs::path& record_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "key-repair-XXXXXX").string();
    fs::path made = mkdtemp(pattern.data());
    std::atexit([] { fs::remove_all(record_folder()); });
    return made;
  }();
  return folder;
}

std::string this_display() {
  std::string name = std::getenv("DISPLAY");
  return name.substr(0, name.find('.', name.rfind(':')));
}

class KeyRecordRepair : public ::testing::Test {
 protected:
  KeyRecordRepair()
      : path((record_folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name())
                 .string()),
        display(XOpenDisplay(nullptr)) {}
  ~KeyRecordRepair() override { XCloseDisplay(display); }
  void SetUp() override {
    ASSERT_TRUE(keys::testing::set_layout("us"));
    mapping_before = keys::testing::keyboard_mapping();
  }
  void TearDown() override {
    EXPECT_TRUE(keys::testing::keys_down().empty());
    EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before);
  }

  // The holder presses `keys` with its record at `path`, and is killed once they are down.
  void hold_and_kill(std::vector<std::string> keys, int signal_number = SIGKILL) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
    env_text.push_back("QUORVANE_KEY_RECORD=" + path);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = QUORVANE_KEY_HOLDER, mode = "idle";
    std::vector<char*> argv = {program.data(), mode.data()};
    for (auto& key : keys) argv.push_back(key.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[16] = {};
    const ssize_t got = read(out[0], line, sizeof line - 1);
    close(out[0]);
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_GT(got, 0);
    ASSERT_EQ(std::string(line), "held\n");
  }

  void press_here(KeyCode code, bool down) {
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
  }
  void map_here(KeyCode code, KeySym sym) {
    XChangeKeyboardMapping(display, code, 1, &sym, 1);
    XSync(display, False);
  }

  std::string path;
  Display* display;
  std::vector<unsigned long> mapping_before;
};

TEST_F(KeyRecordRepair, TheNextStartReleasesTheKeysAndRestoresTheKeycodesAKilledRunLeft) {
  hold_and_kill({"Shift", "x", "F15", "e-acute"});
  // The damage the record is for: the server kept all four down and two keycodes remapped.
  ASSERT_EQ(keys::testing::keys_down().size(), 4u);
  ASSERT_NE(keys::testing::keyboard_mapping(), mapping_before);
  ASSERT_TRUE(fs::exists(path));

  auto kept = keys::xtest::keep_key_record(path);
  EXPECT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(keys::testing::keys_down().empty());
  EXPECT_EQ(keys::testing::keyboard_mapping(), mapping_before);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(KeyRecordRepair, ARunStoppedBySignalPutsEverythingBackItselfAndLeavesNoRecord) {
  hold_and_kill({"Shift", "e-acute"}, SIGTERM);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(KeyRecordRepair, AKeycodeAnotherProgramRemappedSinceIsLeftToIt) {
  hold_and_kill({"e-acute", "y"});
  const KeyCode remapped = XKeysymToKeycode(display, XK_eacute);
  ASSERT_NE(remapped, 0);
  // Since the kill the key went up and another program put its own symbol on that keycode.
  press_here(remapped, false);
  map_here(remapped, XK_Greek_alpha);

  auto kept = keys::xtest::keep_key_record(path);
  EXPECT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(keys::testing::keys_down().empty()) << "y is still down";
  EXPECT_EQ(XKeysymToKeycode(display, XK_Greek_alpha), remapped);
  EXPECT_FALSE(fs::exists(path));
  map_here(remapped, NoSymbol);
}

TEST_F(KeyRecordRepair, ARecordOfAnotherDisplayOrOneThatDoesNotReadIsPassedOver) {
  const KeyCode x = XKeysymToKeycode(display, XK_x);
  struct Case {
    std::string record, why;
  };
  const Case cases[] = {
      {"display :4242\ndown " + std::to_string(x) + "\n",
       "it was made on display :4242 and this run is on " + this_display()},
      {"display " + this_display() + "\ndown " + std::to_string(x) + "\ndown 9",
       "its last line is cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    std::ofstream(path) << c.record;
    press_here(x, true);  // a key held by the user: nothing here says it is ours
    auto kept = keys::xtest::keep_key_record(path);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), "The record of keys an earlier run left down or remapped (" + path +
                                ") was passed over: " + c.why + ".");
    EXPECT_EQ(keys::testing::keys_down(), std::vector<unsigned>{x});
    EXPECT_FALSE(fs::exists(path));
    press_here(x, false);
  }

  // The run goes on keeping its own record.
  auto connection = keys::xtest::make_xtest_keyboard()->open();
  ASSERT_TRUE(connection.ok()) << connection.error();
  ASSERT_TRUE((*connection)->press(keys::Key{U'\u00E9'}).ok());
  std::ifstream record(path);
  std::string first_line;
  std::getline(record, first_line);
  EXPECT_EQ(first_line, "display " + this_display());
  ASSERT_TRUE((*connection)->release(keys::Key{U'\u00E9'}).ok());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
