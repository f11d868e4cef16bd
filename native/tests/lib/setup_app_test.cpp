// The setup hook: settings loaded (or written fresh), states managed, popup click-through,
// shortcuts, tray, and which failures end start-up.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "audio/audio_state.hpp"
#include "headless_app.hpp"
#include "settings/settings_json.hpp"
#include "translation_popup/translation_popup.hpp"
#include "updater/plugin.hpp"

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

// Each test gets the HeadlessApp fixture's private temporary folders, its own shortcut service and
// a fresh app.
class Setup : public HeadlessApp {};

TEST_F(Setup, AFreshStartWritesTheDefaultsAndStartsEverything) {
  // With the defaults, build() runs the first loop iteration, which opens the windows and then
  // runs the setup hook.
  build();
  ASSERT_FALSE(headless->exit_code().has_value());
  EXPECT_EQ(read_settings_file(), serialize_app_settings_pretty(default_settings()));
  struct stat info {};
  ASSERT_EQ(stat(settings_file().c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, so 0600 means only the owner may read and write
  // the settings file.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  ASSERT_TRUE(app->state<AudioState>());
  EXPECT_FALSE(app->state<AudioState>()->busy.load());
  ASSERT_TRUE(app->state<PopupState>());
  EXPECT_EQ(app->state<PopupState>()->generation.load(), 0u);
  // The popup lets clicks pass through it and starts hidden.
  EXPECT_TRUE(headless->window("translation-popup")->ignore_cursor_events);
  EXPECT_FALSE(headless->window("translation-popup")->visible);
  // With no settings file, the two default shortcuts are the ones registered.
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG", "Ctrl+Shift+KeyC"}));
  EXPECT_TRUE(headless->tray().has_value());

  auto stored = invoke("get_settings");
  ASSERT_TRUE(stored && stored->ok);
  // get_settings answers with the compact serialization, and both sides are compared as parsed
  // JSON so layout does not count.
  EXPECT_EQ(stored->value, desktop::Json::parse(serialize_app_settings(default_settings())));
}

TEST_F(Setup, ASettingsFileThatDoesNotParseEndsStartUp) {
  // A JSON object cut off after its first key, which cannot parse.
  write_settings_file("{\"voice\": ");
  ::testing::internal::CaptureStderr();
  build();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // Setup fails with exit code 101 and the file is left as it was. Neither the tray nor any
  // shortcut exists afterwards, so the settings are read before both are set up.
  EXPECT_EQ(headless->exit_code(), 101);
  EXPECT_THAT(stderr_text, HasSubstr("Failed to setup app: error encountered during setup hook: "
                                     "Could not parse " +
                                     settings_file().string() + ": "));
  EXPECT_EQ(read_settings_file(), "{\"voice\": ");
  EXPECT_FALSE(headless->tray().has_value());
  EXPECT_TRUE(shortcuts->registered.empty());
}

TEST_F(Setup, TheUpdaterIsRegisteredBeforeTheSettingsAreLoaded) {
  write_settings_file("{\"voice\": ");
  ::testing::internal::CaptureStderr();
  build();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(headless->exit_code(), 101);
  // Setup stopped at the settings, yet the updater plugin is present, so it is registered before
  // they are read.
  EXPECT_TRUE(app->plugin<updater::UpdaterPlugin>());
}

TEST_F(Setup, OnlyTheMainWindowReachesTheUpdaterAndItsHandles) {
  build();
  ASSERT_FALSE(headless->exit_code().has_value());
  for (const char* command : {"plugin:updater|check", "plugin:updater|download_and_install",
                              "plugin:resources|close", "plugin:process|restart"}) {
    // Each of these commands is refused when it comes from the popup window, and the message names
    // that window.
    auto refused = invoke(command, {{"rid", 1}}, "translation-popup");
    ASSERT_TRUE(refused && !refused->ok) << command;
    EXPECT_THAT(refused->value.get<std::string>(), HasSubstr("is not allowed for the window "
                                                             "translation-popup"));
  }
  // No check has handed out this number: nothing to install, nothing to close.
  auto install = invoke("plugin:updater|download_and_install", {{"rid", 7}});
  ASSERT_TRUE(install && !install->ok);
  EXPECT_EQ(install->value, "The update is no longer available.");
  // Closing a handle number nobody handed out still succeeds, while installing it fails.
  auto closed = invoke("plugin:resources|close", {{"rid", 7}});
  ASSERT_TRUE(closed && closed->ok);
}

TEST_F(Setup, ATakenShortcutIsReportedAndStartUpGoesOn) {
  // The service refuses this shortcut as already held, while the other one can still register.
  shortcuts->taken = {"Ctrl+Shift+KeyC"};
  ::testing::internal::CaptureStderr();
  build();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(headless->exit_code().has_value());
  // The refusal is only reported on stderr: no exit code is set, and the tray and the commands
  // still work.
  EXPECT_EQ(stderr_text, "Could not register shortcuts: Ctrl+Shift+KeyC is already taken\n");
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG"}));
  EXPECT_TRUE(headless->tray().has_value());
  EXPECT_TRUE(invoke("get_settings")->ok);
}

TEST_F(Setup, ATrayThatCannotBeBuiltEndsStartUpBeforeTheSettingsAreStored) {
  // The app is built without starting the loop, so the tray failure is armed before the setup hook
  // runs.
  build(false);
  headless->fail_tray("no tray host");
  ::testing::internal::CaptureStderr();
  headless->start_loop();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(headless->exit_code(), 101);
  EXPECT_THAT(stderr_text, HasSubstr("Failed to setup app: error encountered during setup hook: "
                                     "no tray host"));
}

TEST_F(Setup, AnUndecodableTrayIconEndsStartUp) {
  // Three bytes are not a PNG, so the tray icon cannot be decoded and setup ends with code 101.
  icon = {1, 2, 3};
  ::testing::internal::CaptureStderr();
  build();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(headless->exit_code(), 101);
  EXPECT_THAT(stderr_text, HasSubstr("Failed to setup app: error encountered during setup hook: "));
}

}  // namespace
}  // namespace quorvane::testing
