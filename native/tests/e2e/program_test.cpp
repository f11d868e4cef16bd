// The real program on a real X display (Xvfb, a window manager and a tray host), with its
// settings under a temporary XDG_CONFIG_HOME.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The program's own headers before Xlib's, whose macros (Status, None, ...) would clash.
#include "settings/settings_json.hpp"
// Then:
#include "desktop_probe.hpp"
#include "program.hpp"

namespace quorvane::e2e {
namespace {

using ::testing::HasSubstr;

// Runs the real program, and a test build of it, as child processes on a live X display, then
// checks what reaches the settings file, the window manager and the tray. Each test builds a
// Program on a Session named after the test and waits in wait_until_running until the main window
// is viewable and a tray icon exists. It then drives the desktop through DesktopProbe. Failed
// start-ups are judged by exit code, standard error and an unchanged FileIdentity. Single-instance
// behaviour is judged by launching more Programs on the same session and watching the first
// program's window come back.
const std::string kProgram = QUORVANE_PROGRAM;
const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
// Expected start-up errors are matched with HasSubstr as this prefix followed by the specific
// message.
const std::string kSetupFailed = "Failed to setup app: error encountered during setup hook: ";

// Content, inode and modification time are compared together, so a save that leaves identical
// bytes still shows: replacing the file gives a new inode, and rewriting it gives a new time.
struct FileIdentity {
  std::string content;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return content == o.content && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The result of stat is not checked; if it fails, info stays zero-initialised and the identity
// carries inode 0 and a zero time.
FileIdentity identity_of(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return {read_file(path), info.st_ino, info.st_mtim};
}

class ProgramTest : public ::testing::Test {
 protected:
  // The session takes the running test's name, so every test gets a session of its own.
  ProgramTest() : session(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // Waits until the program shows its main window and its tray icon.
  void wait_until_running(Program& program) {
    // The condition also turns true once the program has exited, so a failed start ends the wait
    // at once instead of running out the timeout; the next assertion then reports it with standard
    // error.
    ASSERT_TRUE(eventually([&] {
      auto main = desktop.window("Quorvane", program.pid());
      return (main && desktop.viewable(*main)) || !program.running();
    })) << program.standard_error();
    ASSERT_TRUE(program.running()) << program.standard_error();
    ASSERT_TRUE(eventually([&] { return desktop.tray_icon(program.pid()).has_value(); }))
        << "no tray icon";
  }
  // Dereferences without a check: call it only after wait_until_running has succeeded for this
  // program.
  Window main_window(Program& program) { return *desktop.window("Quorvane", program.pid()); }

  void quit_from_tray(Program& program) {
    auto icon = desktop.tray_icon(program.pid());
    ASSERT_TRUE(icon);
    // Button 3 is a right click, which opens the tray menu.
    desktop.click_centre(*icon, 3);
    std::this_thread::sleep_for(400ms);  // the menu opens on the release
    desktop.tap(XK_Down);                // "Open Quorvane"
    desktop.tap(XK_Down);                // "Quit"
    desktop.tap(XK_Return);
  }

  // Expected file contents are built with the same pretty serializer, so the settings file is
  // compared byte for byte.
  std::string pretty(const AppSettings& settings) {
    return serialize_app_settings_pretty(settings);
  }

  Session session;
  DesktopProbe desktop;
};

TEST_F(ProgramTest, AFreshStartWritesTheDefaultsOwnerOnlyAndTheTraysQuitExitsZero) {
  Program program(kProgram, session);
  wait_until_running(program);
  EXPECT_EQ(read_file(session.settings_file()), pretty(default_settings()));
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(session.settings_file().c_str(), &file), 0);
  ASSERT_EQ(stat(session.config_dir().c_str(), &folder), 0);
  // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
  // alone.
  EXPECT_EQ(file.st_mode & 0777, 0600);
  // Masking with 0077 keeps the group and other bits, and none may be set on the folder.
  EXPECT_EQ(folder.st_mode & 0077, 0);

  auto geometry = desktop.geometry(main_window(program));
  EXPECT_EQ(geometry->width, 520);
  EXPECT_EQ(geometry->height, 610);
  // The popup window already exists at start-up but must not be viewable until there is something
  // to show.
  auto popup = desktop.window("Quorvane Translation", program.pid(), 1);
  ASSERT_TRUE(popup);
  EXPECT_FALSE(desktop.viewable(*popup));

  quit_from_tray(program);
  EXPECT_EQ(program.wait_for_exit(), 0) << program.standard_error();
}

TEST_F(ProgramTest, TheMainWindowHasTheKeyboardFocusAfterStartUp) {
  Program program(kProgram, session);
  wait_until_running(program);
  const Window main = main_window(program);
  EXPECT_TRUE(eventually([&] { return desktop.focused(main); }, 5s))
      << "focus on " << desktop.active_window() << ", the main window is " << main;
}

TEST_F(ProgramTest, ASettingsFileThatDoesNotParseEndsStartUp) {
  // Truncated JSON, so parsing fails before any value is checked.
  write_file(session.settings_file(), "{\"voice\": \"onyx\",");
  const FileIdentity before = identity_of(session.settings_file());
  Program program(kProgram, session);
  auto code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_THAT(program.standard_error(), HasSubstr(kSetupFailed + "Could not parse " +
                                                  session.settings_file().string() + ": "));
  // The unparsable file is neither rewritten nor replaced when start-up fails.
  EXPECT_EQ(identity_of(session.settings_file()), before);
}

TEST_F(ProgramTest, AnUnsupportedVoiceEndsStartUpAndTheFileStaysAsItWas) {
  AppSettings settings = default_settings();
  settings.voice = "robot";
  write_file(session.settings_file(), pretty(settings));
  const FileIdentity before = identity_of(session.settings_file());
  Program program(kProgram, session);
  auto code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_THAT(program.standard_error(), HasSubstr(kSetupFailed + "That voice is not supported."));
  EXPECT_EQ(identity_of(session.settings_file()), before);
}

TEST_F(ProgramTest, AVibeInTheWrongCaseIsRepairedAndSavedOnce) {
  AppSettings settings = default_settings();
  settings.vibe = "Pirate";
  settings.gameName = "Sea of Thieves";
  write_file(session.settings_file(), pretty(settings));
  FileIdentity repaired;
  {
    Program program(kProgram, session);
    wait_until_running(program);
    settings.vibe = "none";
    EXPECT_EQ(read_file(session.settings_file()), pretty(settings));
    // Captured after the repair so the next launch can prove it writes nothing more.
    repaired = identity_of(session.settings_file());
    quit_from_tray(program);
    EXPECT_EQ(program.wait_for_exit(), 0);
  }
  Program again(kProgram, session, {}, "second");
  wait_until_running(again);
  // The same content, inode and time mean the second start-up left the repaired file alone.
  EXPECT_EQ(identity_of(session.settings_file()), repaired);
}

TEST_F(ProgramTest, TheEarlierApplicationsStoreIsTakenOver) {
  const fs::path legacy = session.root / "data" / "com.quorvane2.dev";
  write_file(legacy / "store.bin",
             R"({"api_key": "sk-legacy", "voice": "nova", "hear_output": false, "game_name": 7})");
  write_file(legacy / "settings.bin", R"({"hotkey": "Alt+V", "pttkey": "T"})");
  Program program(kProgram, session);
  wait_until_running(program);
  AppSettings expected = default_settings();
  expected.apiKey = "sk-legacy";
  expected.voice = "nova";
  expected.hearOutput = false;
  expected.voiceHotkey = "Alt+V";
  expected.gamePttHotkey = "T";
  EXPECT_EQ(read_file(session.settings_file()), pretty(expected));
  // Taking over reads the old store and leaves it as it was.
  EXPECT_EQ(read_file(legacy / "store.bin"),
            R"({"api_key": "sk-legacy", "voice": "nova", "hear_output": false, "game_name": 7})");
}

TEST_F(ProgramTest, ClosingHidesTheMainWindowAndTheTrayOrASecondLaunchBringsItBack) {
  Program program(kProgram, session);
  wait_until_running(program);
  const Window main = main_window(program);

  // Closing hides the window; the pause below gives a wrongly exiting program time to die before
  // running() is checked.
  desktop.request_close(main);
  ASSERT_TRUE(eventually([&] { return !desktop.viewable(main); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program.running());

  // Button 1 is a left click on the tray icon.
  desktop.click_centre(*desktop.tray_icon(program.pid()), 1);
  ASSERT_TRUE(eventually([&] { return desktop.viewable(main); })) << "a left click shows it";

  desktop.request_close(main);
  ASSERT_TRUE(eventually([&] { return !desktop.viewable(main); }));
  Program second(kProgram, session, {}, "second");
  // The second launch hands over and exits with 0, and the first program shows its window.
  EXPECT_EQ(second.wait_for_exit(), 0) << second.standard_error();
  ASSERT_TRUE(eventually([&] { return desktop.viewable(main); })) << "a second launch shows it";
  EXPECT_TRUE(program.running());
  // The second launch never created a main window of its own.
  EXPECT_TRUE(desktop.windows_named("Quorvane", second.pid()).empty());

  // A launch from another session of the same user (su, cron, ssh) has another runtime folder
  // but the same settings file: it too finds the running program instead of starting a second.
  desktop.request_close(main);
  ASSERT_TRUE(eventually([&] { return !desktop.viewable(main); }));
  const fs::path other_runtime = session.root / "other-run";
  fs::create_directories(other_runtime);
  // Owner-only permissions on the other runtime folder.
  fs::permissions(other_runtime, fs::perms::owner_all);
  Program third(kProgram, session, {{"XDG_RUNTIME_DIR", other_runtime.string()}}, "third");
  EXPECT_EQ(third.wait_for_exit(), 0) << third.standard_error();
  ASSERT_TRUE(eventually([&] { return desktop.viewable(main); })) << "that launch shows it too";
  EXPECT_TRUE(program.running());
}

// A second launch asks the running program before anything else starts: one whose toolkit
// could not even open a display (no display backend allowed) still hands over.
TEST_F(ProgramTest, ASecondLaunchHandsOverBeforeItStartsTheToolkit) {
  Program program(kProgram, session);
  wait_until_running(program);
  const Window main = main_window(program);
  desktop.request_close(main);
  ASSERT_TRUE(eventually([&] { return !desktop.viewable(main); }));
  // With no display backend, only a hand-over made before the toolkit starts can succeed.
  Program second(kProgram, session, {{"GDK_BACKEND", "none"}}, "second");
  EXPECT_EQ(second.wait_for_exit(), 0) << second.standard_error();
  ASSERT_TRUE(eventually([&] { return desktop.viewable(main); })) << "a second launch shows it";
}

// The popup lets clicks through to the window below it.
TEST_F(ProgramTest, AClickOverTheVisiblePopupReachesTheWindowBelow) {
  // A normal window of another program, placed where the popup will appear; the popup is kept
  // above it.
  Display* display = desktop.display();
  XSetWindowAttributes attributes{};
  attributes.event_mask = ButtonPressMask;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  // A 500×300 window at the origin that listens only for button presses, so a press on it proves
  // that a click got through.
  Window below =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, 500, 300, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  XSizeHints hints{};
  // User-specified position and size, which the window manager is asked to keep.
  hints.flags = USPosition | USSize;
  hints.x = 0;
  hints.y = 0;
  hints.width = 500;
  hints.height = 300;
  XSetWMNormalHints(display, below, &hints);
  XStoreName(display, below, "game");
  XMapWindow(display, below);
  XSync(display, False);
  ASSERT_TRUE(eventually([&] { return desktop.viewable(below); }));

  // The test build, with popup text given, shows the popup so its geometry and click-through can
  // be checked.
  Program program(kTestProgram, session, {{"QUORVANE_TEST_POPUP_TEXT", "Nice shot, team!"}});
  wait_until_running(program);
  std::optional<Window> popup;
  ASSERT_TRUE(eventually([&] {
    popup = desktop.window("Quorvane Translation", program.pid(), 1);
    return popup && desktop.viewable(*popup);
  }));
  auto geometry = desktop.geometry(*popup);
  EXPECT_EQ(geometry->width, 240);
  EXPECT_EQ(geometry->height, 70);
  EXPECT_EQ(geometry->x, 5);
  EXPECT_EQ(geometry->y, 10);

  auto under = desktop.geometry(below);
  // The popup's centre: 5 + 240/2 = 125 and 10 + 70/2 = 45, which lies inside the 500×300 window
  // at (0,0).
  const int x = geometry->x + 120, y = geometry->y + 35;
  ASSERT_TRUE(x >= under->x && x < under->x + under->width && y >= under->y &&
              y < under->y + under->height)
      << "the window below does not lie under the popup";
  // Discarding the queue drops any earlier events, so only a press caused by this click counts.
  XSync(display, True);  // forget what came before
  desktop.click(x, y, 1);
  bool reached = eventually(
      [&] {
        XEvent event;
        // Every queued press on the window below is drained, and the first ButtonPress ends the
        // wait as a success.
        while (XCheckWindowEvent(display, below, ButtonPressMask, &event)) {
          if (event.type == ButtonPress) return true;
        }
        return false;
      },
      3s);
  EXPECT_TRUE(reached);
  XDestroyWindow(display, below);
  XSync(display, False);
}

}  // namespace
}  // namespace quorvane::e2e
