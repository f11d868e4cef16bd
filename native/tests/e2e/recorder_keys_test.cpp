// The shortcut recorder in the program's own web view, driven by real key presses through
// XTest: WebKitGTK reports the Super key in its own way, and a held key repeats.

#include <gtest/gtest.h>

#include <string>

#include "page_driver.hpp"
#include "program.hpp"
// Xlib's macros last.
#include "desktop_probe.hpp"

namespace quorvane::e2e {
namespace {

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;

// Keycaps and state of the recorder at `selector`; with `index` among several.
constexpr const char* kRecorderState = R"js(
const button = document.querySelectorAll(args.selector)[args.index ?? 0];
if (!button) return null;
return {
  caps: [...button.querySelectorAll("kbd")].map((k) => k.textContent).join(" "),
  listening: button.classList.contains("listening"),
  focused: document.activeElement === button,
};
)js";

// Focuses the recorder and starts it, as a click would; counts the key-downs the page gets.
constexpr const char* kStartRecording = R"js(
const button = document.querySelectorAll(args.selector)[args.index ?? 0];
if (!window.__keyDowns) {
  window.__keyDowns = [];
  window.addEventListener("keydown", (e) => window.__keyDowns.push(e.code), true);
}
window.__keyDowns.length = 0;
button.focus();
button.click();
await new Promise((resolve) => requestAnimationFrame(() => resolve()));
return button.classList.contains("listening");
)js";

class RecorderKeysTest : public ::testing::Test {
 protected:
  RecorderKeysTest()
      : session("recorder-keys"),
        program(kTestProgram, session, {{"QUORVANE_TEST_PAGE_SOCKET", socket().string()}}),
        driver(socket()) {}

  fs::path socket() const { return session.root / "page.sock"; }

  void SetUp() override {
    ASSERT_TRUE(driver.wait_for_page("main")) << program.standard_error();
    ASSERT_TRUE(driver.wait_until("main", "return !!document.querySelector('.home-page');"));
    // Key presses go to the window with the keyboard focus, which the main window takes at
    // start-up.
    std::optional<Window> main;
    ASSERT_TRUE(eventually([&] {
      main = desktop.window("Quorvane", program.pid());
      return main && desktop.focused(*main);
    })) << "the main window does not have the keyboard focus";
  }

  nlohmann::json state(const std::string& selector, int index = 0) {
    auto result = driver.run("main", kRecorderState, {{"selector", selector}, {"index", index}});
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  }

  void start(const std::string& selector, int index = 0) {
    auto started = driver.run("main", kStartRecording, {{"selector", selector}, {"index", index}});
    ASSERT_TRUE(started.ok && started.value == true) << started.error;
  }

  std::string saved(const std::string& key) {
    auto settings = nlohmann::json::parse(read_file(session.settings_file()), nullptr, false);
    return settings.is_object() ? settings.value(key, std::string()) : std::string();
  }

  Session session;
  Program program;
  PageDriver driver;
  DesktopProbe desktop;
};

TEST_F(RecorderKeysTest, SuperShiftF5IsRecordedWithCmdInItsPlace) {
  const std::string voice = ".shortcut-card.cyan .hotkey-button";
  start(voice);
  for (KeySym key : {XK_Super_L, XK_Shift_L, XK_F5}) desktop.key(key, true);
  for (KeySym key : {XK_F5, XK_Shift_L, XK_Super_L}) desktop.key(key, false);
  EXPECT_TRUE(eventually([&] { return state(voice)["listening"] == false; }, 5s));
  EXPECT_EQ(state(voice)["caps"], "⇧ ⌘ F5");
  EXPECT_TRUE(eventually([&] { return saved("voiceHotkey") == "Shift+Cmd+F5"; }, 5s))
      << read_file(session.settings_file()) << program.standard_error();

  // Super pressed and released before the key counts for nothing.
  start(voice);
  desktop.tap(XK_Super_L);
  desktop.tap(XK_F7);
  EXPECT_TRUE(eventually([&] { return state(voice)["caps"] == "F7"; }, 5s)) << state(voice);
}

TEST_F(RecorderKeysTest, AHeldSpaceIsRecordedOnceAndLeavesTheRecorderIdle) {
  // The game keys register no shortcut, so the held key's repeats reach the page.
  ASSERT_TRUE(driver
                  .run("main",
                       "document.querySelector('[aria-label=\"Open settings\"]').click();"
                       "return true;")
                  .ok);
  const std::string game_keys = ".settings-page .two-column .hotkey-button";
  ASSERT_TRUE(driver.wait_until("main", "return !!document.querySelector('" + game_keys + "');"));
  start(game_keys);
  desktop.key(XK_space, true);
  std::this_thread::sleep_for(1500ms);  // the X server repeats a held key after 660 ms
  desktop.key(XK_space, false);
  std::this_thread::sleep_for(300ms);

  auto downs = driver.run("main", "return window.__keyDowns;");
  ASSERT_TRUE(downs.ok) << downs.error;
  EXPECT_GT(downs.value.size(), 3u) << "the key did not repeat: " << downs.value;
  const auto after = state(game_keys);
  EXPECT_EQ(after["listening"], false) << "the repeats started recording again";
  EXPECT_EQ(after["caps"], "Space");
  EXPECT_EQ(after["focused"], true);
  EXPECT_TRUE(eventually([&] { return saved("gamePttHotkey") == "Space"; }, 5s))
      << read_file(session.settings_file());
}

}  // namespace
}  // namespace quorvane::e2e
