// get_settings and update_settings through the page bridge of the headless backend.

#include "../settings/file_size_limit.hpp"
#include "headless_app.hpp"
#include "settings/settings_json.hpp"

namespace quorvane::testing {
namespace {

using desktop::Json;

// Goes through the same serializer the application uses, so comparisons see the JSON form the page
// receives.
Json as_json(const AppSettings& settings) { return Json::parse(serialize_app_settings(settings)); }

class Commands : public HeadlessApp {
 protected:
  void SetUp() override {
    HeadlessApp::SetUp();
    build();
    ASSERT_FALSE(headless->exit_code().has_value());
    // The saved file and the registration count are taken after setup, so tests can show that a
    // refused update leaves both unchanged.
    saved_file = read_settings_file();
    registrations = shortcuts->registrations;
  }

  std::optional<desktop::PageReply> update(const AppSettings& settings) {
    return invoke("update_settings", {{"settings", as_json(settings)}});
  }
  AppSettings stored() {
    auto reply = invoke("get_settings");
    EXPECT_TRUE(reply && reply->ok);
    auto record = app_settings_from_object(reply->value.get<Json::object_t>());
    EXPECT_TRUE(record.ok());
    return *record;
  }
  std::string rejection(const std::optional<desktop::PageReply>& reply) {
    EXPECT_TRUE(reply.has_value());
    if (!reply) return "";
    EXPECT_FALSE(reply->ok) << reply->value.dump();
    // Returns the error text, or the dumped JSON when the error value is not a string, or "" when
    // there was no reply at all.
    return reply->value.is_string() ? reply->value.get<std::string>() : reply->value.dump();
  }
  bool shortcuts_untouched() const {
    // Untouched means no registrations since setup and no unregistrations at all.
    return shortcuts->registrations == registrations && shortcuts->unregistrations == 0;
  }

  std::string saved_file;
  int registrations = 0;
};

TEST_F(Commands, UpdateValidatesSavesStoresAndRepliesWithVersionOne) {
  AppSettings next = default_settings();
  // The requested version 7 comes back as 1, and the quote and non-ASCII text in the game name
  // exercise escaping in the saved file.
  next.version = 7;
  next.gameName = "Quake \"Arena\" \u00e9";
  next.vibe = "none";
  auto reply = update(next);
  ASSERT_TRUE(reply && reply->ok) << reply->value.dump();
  next.version = 1;
  EXPECT_EQ(reply->value, as_json(next));
  EXPECT_EQ(stored(), next);
  EXPECT_EQ(read_settings_file(), serialize_app_settings_pretty(next));
  EXPECT_TRUE(shortcuts_untouched());
}

TEST_F(Commands, ChangedShortcutTextsReRegisterEvenWhenTheyNameTheSameKeys) {
  AppSettings next = default_settings();
  next.voiceHotkey = "ctrl+shift+g";
  ASSERT_TRUE(update(next)->ok);
  // Only the case of the voice text changed, yet both shortcuts are unregistered and registered
  // again; "ctrl+shift+g" is stored as Ctrl+Shift+KeyG.
  EXPECT_EQ(shortcuts->unregistrations, 2);
  EXPECT_GT(shortcuts->registrations, registrations);
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG", "Ctrl+Shift+KeyC"}));

  next.chatHotkey = "Alt+X";
  ASSERT_TRUE(update(next)->ok);
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG", "Alt+KeyX"}));
  EXPECT_EQ(stored().chatHotkey, "Alt+X");
}

TEST_F(Commands, AnInvalidRecordChangesNothing) {
  AppSettings next = default_settings();
  // Identical voice and chat shortcuts are refused before anything is saved or registered.
  next.chatHotkey = next.voiceHotkey;
  EXPECT_EQ(rejection(update(next)), "Voice and chat shortcuts must be different.");
  EXPECT_EQ(read_settings_file(), saved_file);
  EXPECT_EQ(stored(), default_settings());
  EXPECT_TRUE(shortcuts_untouched());
}

// A huge text from the page is refused before it is parsed, quoted or written: a 32 MiB device
// name once went into settings.json and held the main loop for seconds.
TEST_F(Commands, OverlongTextsAreRefusedNamingTheFieldAndChangeNothing) {
  AppSettings next = default_settings();
  next.inputDevice = std::string(32 << 20, 'd');
  // The limits are 500 characters for the device name, 100 for a shortcut and 80 for the game
  // name, so 81 is one over.
  EXPECT_EQ(rejection(update(next)), "Input device name must be 500 characters or fewer.");
  next = default_settings();
  next.voiceHotkey = "Ctrl+" + std::string(200, 'Q');
  EXPECT_EQ(rejection(update(next)), "Voice shortcut must be 100 characters or fewer.");
  next = default_settings();
  next.gameName = std::string(81, 'g');
  EXPECT_EQ(rejection(update(next)), "Game name must be 80 characters or fewer.");
  EXPECT_EQ(read_settings_file(), saved_file);
  EXPECT_EQ(stored(), default_settings());
  EXPECT_TRUE(shortcuts_untouched());
}

TEST_F(Commands, AFailedSavePutsTheOldShortcutsBackAndKeepsTheOldSettings) {
  AppSettings next = default_settings();
  next.voiceHotkey = "Alt+V";
  next.gameName = "changed";
  std::string text;
  {
    // The limit lasts only for this block, so the reads after it are not affected by it.
    FileSizeLimit limit(16);  // the temporary file cannot be written
    text = rejection(update(next));
  }
  EXPECT_TRUE(text.starts_with("Could not write " + (config_dir() / "settings.json.tmp-").string()))
      << text;
  // After the failed write the previous shortcuts are registered again.
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG", "Ctrl+Shift+KeyC"}));
  EXPECT_EQ(stored(), default_settings());
  EXPECT_EQ(read_settings_file(), saved_file);
}

TEST_F(Commands, ATakenNewShortcutIsRefusedAndNothingIsSaved) {
  // Marking Alt+KeyC as taken makes registering the new chat shortcut fail, so the old pair stays
  // registered.
  shortcuts->taken = {"Alt+KeyC"};
  AppSettings next = default_settings();
  next.chatHotkey = "Alt+C";
  EXPECT_TRUE(
      rejection(update(next))
          .starts_with(
              "Could not register the new shortcuts. Another app may already use one of them: "));
  EXPECT_EQ(shortcuts->registered, (std::set<std::string>{"Ctrl+Shift+KeyG", "Ctrl+Shift+KeyC"}));
  EXPECT_EQ(stored(), default_settings());
  EXPECT_EQ(read_settings_file(), saved_file);
}

TEST_F(Commands, AnArrayArgumentIsReadInFieldOrder) {
  auto reply =
      invoke("update_settings", {{"settings", Json::array({3, "Alt+V", "Alt+C", "Doom"})}});
  ASSERT_TRUE(reply && reply->ok) << reply->value.dump();
  AppSettings expected = default_settings();
  expected.voiceHotkey = "Alt+V";
  expected.chatHotkey = "Alt+C";
  expected.gameName = "Doom";
  EXPECT_EQ(stored(), expected);
}

TEST_F(Commands, BadArgumentsAreRefusedNamingTheArgumentAndTheCommand) {
  // The four cases are a missing key, a string, a number and an object whose hearOutput has the
  // wrong type.
  for (const Json& args : {Json::object(), Json{{"settings", "text"}}, Json{{"settings", 5}},
                           Json{{"settings", {{"hearOutput", "true"}}}}}) {
    const std::string text = rejection(invoke("update_settings", args));
    SCOPED_TRACE(args.dump());
    EXPECT_NE(text.find("settings"), std::string::npos);
    EXPECT_NE(text.find("update_settings"), std::string::npos);
  }
  EXPECT_EQ(stored(), default_settings());
  EXPECT_TRUE(shortcuts_untouched());
}

// The page reads the reply's members in the record's field order.
TEST_F(Commands, SettingsRepliesKeepTheFieldOrder) {
  const std::vector<std::string> field_order = {
      "version",       "voiceHotkey",    "chatHotkey",       "gameName",
      "gamePttHotkey", "gameChatHotkey", "inputDevice",      "outputDevice",
      "hearOutput",    "showPopup",      "apiKey",           "voice",
      "vibe",          "customPrompt",   "translationModel", "transcriptionModel",
      "ttsModel"};
  auto got = invoke("get_settings");
  auto updated = update(default_settings());
  for (const auto* reply : {&got, &updated}) {
    ASSERT_TRUE(*reply && (*reply)->ok);
    // nlohmann::ordered_json keeps members in the order they appear in the text, which is what
    // this test compares.
    const auto reply_json = nlohmann::ordered_json::parse((*reply)->value_text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : reply_json.items()) keys.push_back(key);
    EXPECT_EQ(keys, field_order);
  }
}

TEST_F(Commands, ThePopupWindowIsAnsweredLikeTheMainWindow) {
  // The third argument is the window that calls.
  auto reply = invoke("get_settings", Json::object(), "translation-popup");
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(reply->value, as_json(default_settings()));
}

TEST_F(Commands, AnUnknownCommandIsLeftToTheFramework) {
  // A close but wrong name gets the framework's not-found message, not a settings error.
  EXPECT_EQ(rejection(invoke("get_setting")), desktop::command_not_found_message("get_setting"));
}

TEST_F(Commands, CurrentSettingsIsACopyOfTheStoredRecord) {
  auto current = current_settings(*app);
  ASSERT_TRUE(current.ok());
  // On success the result holds the same record that get_settings returns.
  EXPECT_EQ(*current, default_settings());
}

TEST_F(Commands, ListingAudioDevicesReplies) {
  auto reply = invoke("list_audio_devices");
  ASSERT_TRUE(reply.has_value());
  // No sound system is managed here: no devices, keys in field order.
  ASSERT_TRUE(reply->ok) << reply->value.dump();
  EXPECT_EQ(reply->value_text,
            R"({"inputs":[],"outputs":[],"defaultInput":null,"defaultOutput":null})");
}

class CommandsBeforeSetup : public HeadlessApp {};

TEST_F(CommandsBeforeSetup, SettingsReadsAreToldToRetryUntilTheSettingsAreStored) {
  // Without setup the settings are never stored, so every settings read answers with the retry
  // marker.
  build(true, /*with_setup=*/false);
  EXPECT_EQ(invoke("get_settings")->value, Json("SETTINGS_INITIALIZING"));
  EXPECT_EQ(invoke("update_settings", {{"settings", Json::object()}})->value,
            Json("SETTINGS_INITIALIZING"));
  EXPECT_EQ(current_settings(*app).error(), "SETTINGS_INITIALIZING");
  // Nothing is written to disk before setup has run.
  EXPECT_FALSE(fs::exists(settings_file()));
}

}  // namespace
}  // namespace quorvane::testing
