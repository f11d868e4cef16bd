// Registration, re-registration and dispatch of the voice and chat shortcuts against a fake
// service and a fake recorder.

#include "shortcuts/shortcuts.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "desktop/headless.hpp"
#include "fake_recording_control.hpp"
#include "fake_shortcut_service.hpp"
#include "settings/parse_shortcut.hpp"
#include "settings/settings_state.hpp"

namespace quorvane {
namespace {

using desktop::kModAlt;
using desktop::kModCtrl;
using desktop::kModShift;
using desktop::kModSuper;
using desktop::Shortcut;
using desktop::ShortcutState;
using testing::FakeShortcutService;
using testing::RecordingCall;

const Shortcut kCtrlShiftG{kModCtrl | kModShift, "KeyG"};
const Shortcut kCtrlShiftC{kModCtrl | kModShift, "KeyC"};
const Shortcut kCtrlAltV{kModCtrl | kModAlt, "KeyV"};
const Shortcut kCtrlShiftK{kModCtrl | kModShift, "KeyK"};

AppSettings with_hotkeys(std::string voice, std::string chat) {
  AppSettings settings;
  settings.voiceHotkey = std::move(voice);
  settings.chatHotkey = std::move(chat);
  return settings;
}

// Either argument may be null: the service is plugged in and the settings state managed only when
// given, so a test can build an app lacking one or both. A failed build throws with the builder's
// error text, so a fixture stops at once instead of holding an unusable App.
desktop::App build_app(std::shared_ptr<FakeShortcutService> service,
                       std::shared_ptr<SettingsState> state) {
  desktop::AppBuilder builder(std::make_unique<desktop::HeadlessBackend>());
  if (service) builder.plugin(std::move(service));
  if (state) builder.manage(std::move(state));
  desktop::AppContext context;
  context.product_name = "Shortcut test";
  context.identifier = "com.quorvane.shortcut-test";
  auto app = builder.build(std::move(context));
  if (!app.ok()) throw std::runtime_error(app.error());
  return *app;
}

// Each test gets a fresh fake service: its calls log keeps every register and unregister in order,
// and its registered list mirrors what it holds. No settings state is managed, because
// registration takes the settings as an argument.
class ShortcutRegistrationTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeShortcutService> service_ = std::make_shared<FakeShortcutService>();
  // service_ is declared first, so it is already built when app_'s initializer plugs it in.
  desktop::App app_ = build_app(service_, nullptr);
};

TEST_F(ShortcutRegistrationTest, RegistersVoiceThenChat) {
  // With default settings, voice is registered first, then chat, one call each.
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  EXPECT_EQ(service_->calls,
            (std::vector<std::string>{"register Ctrl+Shift+KeyG", "register Ctrl+Shift+KeyC"}));
}

TEST_F(ShortcutRegistrationTest, ATextThatDoesNotParseRegistersNothing) {
  for (const auto& settings :
       {with_hotkeys(" Ctrl++G ", "Ctrl+Shift+C"), with_hotkeys("Ctrl+Shift+G", "Ctrl+Shift")}) {
    // Picks whichever text fails to parse: the voice text in the first pair, the chat text in the
    // second. The status must carry parse_shortcut's own error for exactly that text.
    const std::string& bad =
        parse_shortcut(settings.voiceHotkey).ok() ? settings.chatHotkey : settings.voiceHotkey;
    const auto status = register_shortcuts(app_, settings);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), parse_shortcut(bad).error());
    // The message quotes the text as it was stored, surrounding spaces included.
    EXPECT_TRUE(
        status.error().starts_with("Invalid shortcut \xE2\x80\x9C" + bad + "\xE2\x80\x9D: "))
        << status.error();
  }
  // Neither malformed pair led to any call: the failing text is rejected before anything is
  // registered, even when the other text is valid.
  EXPECT_TRUE(service_->calls.empty());
}

TEST_F(ShortcutRegistrationTest, ATakenChatShortcutFailsAndTheVoiceShortcutStays) {
  // taken makes the fake refuse that shortcut, as another application holding it would.
  service_->taken = {kCtrlShiftC};
  const auto status = register_shortcuts(app_, AppSettings{});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Could not register shortcuts: Ctrl+Shift+KeyC is already taken by another "
            "application.");
  // The voice shortcut, registered before chat failed, stays registered and is not rolled back.
  EXPECT_EQ(service_->registered, std::vector<Shortcut>{kCtrlShiftG});
}

TEST_F(ShortcutRegistrationTest, AChangeOfOneTextSwapsBothShortcuts) {
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  // Clearing the log leaves only the update's own calls to check.
  service_->calls.clear();
  ASSERT_TRUE(
      reregister_shortcuts(app_, AppSettings{}, with_hotkeys("Ctrl+Shift+G", "Ctrl+Alt+V")).ok());
  // Only the chat text changed, yet both old shortcuts are taken out and both new ones put in,
  // voice first each time.
  EXPECT_EQ(service_->calls,
            (std::vector<std::string>{"unregister Ctrl+Shift+KeyG", "unregister Ctrl+Shift+KeyC",
                                      "register Ctrl+Shift+KeyG", "register Ctrl+Alt+KeyV"}));
  EXPECT_EQ(service_->registered, (std::vector<Shortcut>{kCtrlShiftG, kCtrlAltV}));
}

// After a start-up where only the voice shortcut could be registered, or where a stored text
// did not parse, an update must still go through: only what the service holds is taken out.
TEST_F(ShortcutRegistrationTest, AnUpdateTakesOutOnlyWhatTheServiceHolds) {
  // held is loaded into the fake to stand for what the service holds before the update.
  // old_settings are the previous texts, which need not match held.
  struct Case {
    const char* name;
    AppSettings old_settings;
    std::vector<Shortcut> held;
  };
  // In the third case both texts parse to Ctrl+Shift+G, so the service holds it once; in the
  // fourth it holds nothing.
  const Case cases[] = {
      {"chat failed at start-up", AppSettings{}, {kCtrlShiftG}},
      {"old voice text does not parse", with_hotkeys("Ctrl++G", "Ctrl+Shift+C"), {kCtrlShiftC}},
      {"both texts name one shortcut", with_hotkeys("Ctrl+Shift+G", "ctrl+shift+g"), {kCtrlShiftG}},
      {"nothing held", AppSettings{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->registered = c.held;
    service_->calls.clear();
    const auto status =
        reregister_shortcuts(app_, c.old_settings, with_hotkeys("Ctrl+Alt+V", "Ctrl+Shift+K"));
    ASSERT_TRUE(status.ok()) << status.error();
    std::vector<std::string> expected;
    // One unregister per held shortcut, in held order, then the two registrations. A shortcut
    // named in the old settings but not held is never unregistered, so the update cannot fail on
    // it.
    for (const auto& shortcut : c.held) expected.push_back("unregister " + shortcut.to_string());
    expected.push_back("register Ctrl+Alt+KeyV");
    expected.push_back("register Ctrl+Shift+KeyK");
    EXPECT_EQ(service_->calls, expected);
    EXPECT_EQ(service_->registered, (std::vector<Shortcut>{kCtrlAltV, kCtrlShiftK}));
  }
}

TEST_F(ShortcutRegistrationTest, ANewTextThatDoesNotParseTouchesNothing) {
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  service_->calls.clear();
  // "Ctrl+G+Shift" does not parse, so the update stops before any unregister and the old pair
  // stays registered.
  const auto status =
      reregister_shortcuts(app_, AppSettings{}, with_hotkeys("Ctrl+Shift+G", "Ctrl+G+Shift"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), parse_shortcut("Ctrl+G+Shift").error());
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_EQ(service_->registered, (std::vector<Shortcut>{kCtrlShiftG, kCtrlShiftC}));
}

TEST_F(ShortcutRegistrationTest, ATakenNewShortcutPutsTheOldPairBackAndKeepsNothingOfTheNew) {
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  // Ctrl+Shift+K is refused, so the second new registration fails.
  service_->taken = {kCtrlShiftK};
  service_->calls.clear();
  const auto status =
      reregister_shortcuts(app_, AppSettings{}, with_hotkeys("Ctrl+Alt+V", "Ctrl+Shift+K"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Could not register the new shortcuts. Another app may already use one of them: "
            "Ctrl+Shift+KeyK is already taken by another application.");
  EXPECT_EQ(service_->registered, (std::vector<Shortcut>{kCtrlShiftG, kCtrlShiftC}));
  // Traced: both old shortcuts out, V in, K refused, then V taken back out and the old pair
  // registered again. The service ends as it was before the update.
  EXPECT_EQ(service_->calls,
            (std::vector<std::string>{"unregister Ctrl+Shift+KeyG", "unregister Ctrl+Shift+KeyC",
                                      "register Ctrl+Alt+KeyV", "register Ctrl+Shift+KeyK",
                                      "unregister Ctrl+Alt+KeyV", "register Ctrl+Shift+KeyG",
                                      "register Ctrl+Shift+KeyC"}));
}

TEST_F(ShortcutRegistrationTest, AFailedUnregistrationRegistersNothingAnew) {
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  // Makes every unregister fail with this text.
  service_->unregister_failure = "the X server went away.";
  service_->calls.clear();
  const auto status =
      reregister_shortcuts(app_, AppSettings{}, with_hotkeys("Ctrl+Alt+V", "Ctrl+Shift+K"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Could not unregister the old shortcuts: the X server went away.");
  // The update stops at the first failed unregister: chat's unregister is never tried and nothing
  // new is registered.
  EXPECT_EQ(service_->calls, std::vector<std::string>{"unregister Ctrl+Shift+KeyG"});
}

TEST_F(ShortcutRegistrationTest, TheSwappedCallUndoesAChange) {
  const AppSettings changed = with_hotkeys("Ctrl+Alt+V", "Ctrl+Shift+K");
  ASSERT_TRUE(register_shortcuts(app_, AppSettings{}).ok());
  ASSERT_TRUE(reregister_shortcuts(app_, AppSettings{}, changed).ok());
  // Passing the two settings in reverse order restores the original pair.
  ASSERT_TRUE(reregister_shortcuts(app_, changed, AppSettings{}).ok());
  EXPECT_EQ(service_->registered, (std::vector<Shortcut>{kCtrlShiftG, kCtrlShiftC}));
}

// Without a plugged-in service, registration returns an error status with its own message instead
// of throwing.
TEST(ShortcutRegistrationWithoutService, FailsWithAReason) {
  const desktop::App app = build_app(nullptr, nullptr);
  const auto status = register_shortcuts(app, AppSettings{});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(),
            "Could not register shortcuts: the global-shortcut service is not running.");
}

class HandleShortcutTest : public ::testing::Test {
 protected:
  // Recording calls are kept globally by the fake recording control, so each test starts from an
  // empty log.
  void SetUp() override { testing::clear_recording_calls(); }

  // Builds a fresh app whose managed state holds settings and that has no shortcut service, since
  // handle_shortcut takes its texts from the state. Returns the one recording call made, or
  // nullopt.
  std::optional<RecordingCall> dispatch(const AppSettings& settings, const Shortcut& shortcut,
                                        ShortcutState state) {
    auto state_holder = std::make_shared<SettingsState>();
    EXPECT_TRUE(initialize_settings_state(*state_holder, settings).ok());
    desktop::App app = build_app(nullptr, state_holder);
    // Cleared again after the build so that only handle_shortcut's calls are counted.
    testing::clear_recording_calls();
    handle_shortcut(app, shortcut, state);
    const auto calls = testing::recording_calls();
    // More than one call for a single event is itself a failure.
    EXPECT_LE(calls.size(), 1u);
    if (calls.empty()) return std::nullopt;
    return calls.front();
  }
};

TEST_F(HandleShortcutTest, PressesStartAndReleasesStopInTheShortcutsMode) {
  using enum ShortcutState;
  const auto start = [](TranslationMode mode) {
    // The third field, which the X11 test reads as on_main_thread, is expected false for both
    // start and stop here.
    return RecordingCall{RecordingCall::Start, mode, false};
  };
  const auto stop = [](TranslationMode mode) {
    return RecordingCall{RecordingCall::Stop, mode, false};
  };
  struct Case {
    const char* name;
    AppSettings settings;
    Shortcut reported;
    ShortcutState state;
    std::optional<RecordingCall> expected;
  };
  // Pressed starts and Released stops, in the mode of the stored text that matches. Parsing
  // ignores case and spaces and reads Cmd as Super. When both texts match, voice wins; a voice
  // text that does not parse is skipped, so the chat text matches instead.
  const Case cases[] = {
      {"voice press", AppSettings{}, kCtrlShiftG, Pressed, start(TranslationMode::Voice)},
      {"voice release", AppSettings{}, kCtrlShiftG, Released, stop(TranslationMode::Voice)},
      {"chat press", AppSettings{}, kCtrlShiftC, Pressed, start(TranslationMode::Chat)},
      {"chat release", AppSettings{}, kCtrlShiftC, Released, stop(TranslationMode::Chat)},
      {"neither of the two", AppSettings{}, kCtrlShiftK, Pressed, std::nullopt},
      {"lower case with spaces", with_hotkeys("  ctrl + shift + g ", "Ctrl+Shift+C"), kCtrlShiftG,
       Pressed, start(TranslationMode::Voice)},
      {"Cmd is Super", with_hotkeys("Cmd+G", "Ctrl+Shift+C"), Shortcut{kModSuper, "KeyG"}, Pressed,
       start(TranslationMode::Voice)},
      {"voice wins a tie", with_hotkeys("Ctrl+Shift+G", "Shift+Control+g"), kCtrlShiftG, Pressed,
       start(TranslationMode::Voice)},
      {"unparsable voice passed over", with_hotkeys("Ctrl++G", "Ctrl+Shift+G"), kCtrlShiftG,
       Pressed, start(TranslationMode::Chat)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dispatch(c.settings, c.reported, c.state), c.expected);
  }
}

// There are three apps: one with no state, one with a state that was never initialized, and one
// whose state had an exception thrown while locked. A press must start nothing in any of them.
TEST_F(HandleShortcutTest, NothingHappensWithoutStoredSettings) {
  desktop::App without_state = build_app(nullptr, nullptr);
  handle_shortcut(without_state, kCtrlShiftG, ShortcutState::Pressed);
  desktop::App empty_state = build_app(nullptr, std::make_shared<SettingsState>());
  handle_shortcut(empty_state, kCtrlShiftG, ShortcutState::Pressed);

  auto poisoned = std::make_shared<SettingsState>();
  ASSERT_TRUE(initialize_settings_state(*poisoned, AppSettings{}).ok());
  // The lambda throws while with_lock holds the lock, and the exception passes out of with_lock.
  EXPECT_ANY_THROW(poisoned->with_lock([](auto&) { throw std::runtime_error("poison"); }));
  desktop::App unreadable = build_app(nullptr, poisoned);
  handle_shortcut(unreadable, kCtrlShiftG, ShortcutState::Pressed);
  EXPECT_TRUE(testing::recording_calls().empty());
}

}  // namespace
}  // namespace quorvane
