// The program's shortcut handling on the real X11 service under Xvfb, keys pressed through XTest:
// the settings' texts decide what a press does, and a taken shortcut never costs the user theirs.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "desktop/headless.hpp"
#include "desktop/x11_shortcut_service.hpp"
#include "fake_recording_control.hpp"
#include "lib/commands.hpp"
#include "settings/settings_state.hpp"
#include "shortcuts/shortcuts.hpp"
#include "support/xtest_keyboard.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using desktop::testing::OtherClientGrab;
using desktop::testing::XTestKeyboard;
using testing::RecordingCall;

// The third field is on_main_thread. Starts are expected on the main thread and stops off it, as
// the first test checks.
const RecordingCall kStartVoice{RecordingCall::Start, TranslationMode::Voice, true};
const RecordingCall kStopVoice{RecordingCall::Stop, TranslationMode::Voice, false};
const RecordingCall kStartChat{RecordingCall::Start, TranslationMode::Chat, true};
const RecordingCall kStopChat{RecordingCall::Stop, TranslationMode::Chat, false};

AppSettings with_hotkeys(std::string voice, std::string chat) {
  AppSettings settings;
  settings.voiceHotkey = std::move(voice);
  settings.chatHotkey = std::move(chat);
  return settings;
}

// Each test drives the X display that XTestKeyboard opened, with its configuration written to a
// fresh folder that TearDown removes.
class ShortcutsOnX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the test ends here, before anything is built.
    ASSERT_TRUE(keyboard_.ok()) << "no X display";
    // update_settings saves: into a folder of this test's own.
    char pattern[] = "/tmp/qv-shortcuts-XXXXXX";
    config_home_ = mkdtemp(pattern);
    // Overwrites any existing value, so update_settings saves only into the temporary folder.
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    // Switches key auto-repeat on, so a held key sends repeats; the first test relies on this.
    keyboard_.set_auto_repeat(100, 20);
    testing::clear_recording_calls();
  }

  // Builds the application as start-up does: the service with the program's handler, the
  // settings stored, the pair registered.
  base::Result<void> start(const AppSettings& settings) {
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    backend_ = backend.get();
    // The real service calls handle_shortcut directly, so XTest key events go through the
    // program's own dispatch.
    service_ = std::make_shared<desktop::X11ShortcutService>(handle_shortcut);
    desktop::AppBuilder builder(std::move(backend));
    builder.plugin(service_);
    builder.manage(state_);
    desktop::AppContext context;
    context.product_name = "Shortcut test";
    context.identifier = "com.quorvane.shortcut-test";
    auto app = builder.build(std::move(context));
    if (!app.ok()) return app.failure();
    app_.emplace(*app);
    backend_->start_loop();
    // The texts are stored before registering, so a press right after registration finds them. A
    // failed initialization is reported as "state".
    if (!initialize_settings_state(*state_, settings).ok()) return base::fail("state");
    // The result is returned unchanged. On failure, the app and any shortcut registered before the
    // failure stay in place, and tests go on pressing it.
    return register_shortcuts(*app_, settings);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(config_home_, ignored);
  }

  // The page's update_settings command.
  base::Result<AppSettings> update(const AppSettings& new_settings) {
    return update_settings(*app_, *state_, new_settings);
  }

  AppSettings stored() {
    auto snapshot = settings_snapshot(*state_);
    // A failed or empty snapshot reads as default settings.
    return snapshot.ok() && snapshot.value() ? *snapshot.value() : AppSettings{};
  }

  // Holds `modifiers` and taps `key`, waiting until its start and stop have arrived.
  void press_shortcut(std::vector<KeySym> modifiers, KeySym key) {
    // Waits for one new call (the start), then a second (the stop). pump_until gives up after 2 s
    // without failing, so a missing call shows up in the test's later check.
    const std::size_t before = testing::recording_calls().size();
    keyboard_.press_all(modifiers);
    keyboard_.press(key);
    backend_->pump_until([&] { return testing::recording_calls().size() > before; }, 2s);
    keyboard_.release(key);
    // Modifiers are released in reverse order of pressing.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keyboard_.release(*it);
    backend_->pump_until([&] { return testing::recording_calls().size() > before + 1; }, 2s);
  }

  std::vector<RecordingCall> calls_since_clear() {
    auto calls = testing::recording_calls();
    testing::clear_recording_calls();
    return calls;
  }

  void settle(std::chrono::milliseconds time) {
    // The predicate is never true, so the loop is pumped for the whole time.
    backend_->pump_until([] { return false; }, time);
  }

  std::filesystem::path config_home_;
  XTestKeyboard keyboard_;
  desktop::HeadlessBackend* backend_ = nullptr;
  std::shared_ptr<desktop::X11ShortcutService> service_;
  std::shared_ptr<SettingsState> state_ = std::make_shared<SettingsState>();
  // Held in an optional because the App exists only after start builds it.
  std::optional<desktop::App> app_;
};

TEST_F(ShortcutsOnX11Test, HoldingTheVoiceShortcutStartsOnceAndItsMainKeyStops) {
  // Stored in lower case with spaces: the same shortcut as "Ctrl+Shift+G".
  ASSERT_TRUE(start(with_hotkeys(" ctrl + shift + g ", "Ctrl+Shift+C")).ok());
  keyboard_.press_all({XK_Control_L, XK_Shift_L, XK_g});
  ASSERT_TRUE(backend_->pump_until([] { return !testing::recording_calls().empty(); }, 2s));
  settle(600ms);  // key repeat runs all the while
  // Releasing the modifiers while G is still held must not stop. Despite the repeats, only one
  // start is recorded.
  keyboard_.release(XK_Shift_L);
  keyboard_.release(XK_Control_L);
  settle(300ms);
  EXPECT_EQ(testing::recording_calls(), std::vector<RecordingCall>{kStartVoice});
  EXPECT_TRUE(testing::recording_calls().front().on_main_thread);

  // Releasing the main key alone sends the stop, and it is recorded off the main thread.
  keyboard_.release(XK_g);
  ASSERT_TRUE(backend_->pump_until([] { return testing::recording_calls().size() == 2; }, 2s));
  settle(100ms);
  const auto calls = calls_since_clear();
  EXPECT_EQ(calls, (std::vector<RecordingCall>{kStartVoice, kStopVoice}));
  EXPECT_FALSE(calls.back().on_main_thread);
}

TEST_F(ShortcutsOnX11Test, TheChatShortcutRecordsInChatModeAndCmdMeansSuper) {
  ASSERT_TRUE(start(with_hotkeys("Cmd+G", "Ctrl+Shift+C")).ok());
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_c);
  EXPECT_EQ(calls_since_clear(), (std::vector<RecordingCall>{kStartChat, kStopChat}));
  // The text "Cmd+G" is triggered by the left Super key.
  press_shortcut({XK_Super_L}, XK_g);
  EXPECT_EQ(calls_since_clear(), (std::vector<RecordingCall>{kStartVoice, kStopVoice}));
}

TEST_F(ShortcutsOnX11Test, NumLockAndCapsLockOnStillTrigger) {
  ASSERT_TRUE(start(AppSettings{}).ok());
  // Num Lock and Caps Lock are on; they must not keep the grab from matching.
  keyboard_.set_lock(XK_Num_Lock, true);
  keyboard_.set_lock(XK_Caps_Lock, true);
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_g);
  keyboard_.set_lock(XK_Num_Lock, false);
  keyboard_.set_lock(XK_Caps_Lock, false);
  EXPECT_EQ(calls_since_clear(), (std::vector<RecordingCall>{kStartVoice, kStopVoice}));
}

TEST_F(ShortcutsOnX11Test, AShortcutTakenAtStartUpLeavesTheOtherWorkingAndUpdatesStillWork) {
  // Another X client grabs Ctrl+Shift+C first, so the chat registration is refused.
  OtherClientGrab other(XK_c, ControlMask | ShiftMask);
  ASSERT_TRUE(other.ok());
  const auto status = start(AppSettings{});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Could not register shortcuts: Ctrl+Shift+KeyC is already taken by another "
            "application.");
  // The voice shortcut registered before the failure still works.
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_g);
  EXPECT_EQ(calls_since_clear(), (std::vector<RecordingCall>{kStartVoice, kStopVoice}));

  // The update is not refused because the old chat shortcut was never registered.
  const AppSettings changed = with_hotkeys("Ctrl+Shift+G", "Ctrl+Shift+X");
  // Only the held voice shortcut is unregistered, so the update goes through.
  const auto updated = update(changed);
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(stored().chatHotkey, "Ctrl+Shift+X");
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_x);
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_g);
  EXPECT_EQ(calls_since_clear(),
            (std::vector<RecordingCall>{kStartChat, kStopChat, kStartVoice, kStopVoice}));
}

TEST_F(ShortcutsOnX11Test, AnUpdateToATakenShortcutIsRefusedAndBothOldShortcutsStillWork) {
  ASSERT_TRUE(start(AppSettings{}).ok());
  // The grab comes after start, so the old pair is registered and only the new Ctrl+Shift+K is
  // refused.
  OtherClientGrab other(XK_k, ControlMask | ShiftMask);
  ASSERT_TRUE(other.ok());

  const auto status = update(with_hotkeys("Ctrl+Alt+V", "Ctrl+Shift+K"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Could not register the new shortcuts. Another app may already use one of them: "
            "Ctrl+Shift+KeyK is already taken by another application.");
  // A refused update leaves the stored settings at their defaults.
  EXPECT_EQ(stored(), AppSettings{});

  press_shortcut({XK_Control_L, XK_Shift_L}, XK_g);
  press_shortcut({XK_Control_L, XK_Shift_L}, XK_c);
  EXPECT_EQ(calls_since_clear(),
            (std::vector<RecordingCall>{kStartVoice, kStopVoice, kStartChat, kStopChat}));
  // The new voice shortcut that did get registered was given back.
  OtherClientGrab probe(XK_v, ControlMask | Mod1Mask);
  // This grab succeeds only if the program no longer holds Ctrl+Alt+V.
  EXPECT_TRUE(probe.ok());
}

}  // namespace
}  // namespace quorvane
