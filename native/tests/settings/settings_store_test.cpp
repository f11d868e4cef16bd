/*
 * Exercises load_settings and save_settings on a private temporary tree for each test. A first
 * start writes the pretty defaults owner-only, and migration takes store.bin and settings.bin from
 * the first base folder that holds a store. Faulty files fail the load and stay untouched, and
 * each save writes a temporary file of its own that replaces settings.json. It also checks
 * remove_settings_leftovers and read_legacy_store.
 */
#include "settings/settings_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_validation.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::AppSettings;
using quorvane::default_settings;
using quorvane::SettingsLocations;

// Reads the whole file as bytes; a missing file gives an empty string, not an error, because the
// stream simply yields nothing.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates any missing parent folders, then truncates and writes the bytes exactly. It is used both
// for settings files and for planting files where folders are expected.
void write(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// lstat does not follow a link, so a link reports its own mode; the mask keeps the permission,
// setuid, setgid and sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// stat follows links. A changed inode shows that the file was replaced by a new one rather than
// rewritten in place.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// A private tree per test: data/ and config/ base folders, the app's folder inside config/.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer must be writable, and
    // it creates the folder with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "quorvane-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "data";
    config_ = root_ / "config";
    app_dir_ = config_ / "com.quorvane.desktop";
    file_ = app_dir_ / "settings.json";
    // config_dir points at the app's own folder, while the legacy base folders are searched in the
    // order listed, data first.
    locations_.config_dir = app_dir_.string();
    locations_.legacy_base_dirs = {data_.string(), config_.string()};
  }
  void TearDown() override { fs::remove_all(root_); }

  base::Result<AppSettings> load() { return quorvane::load_settings(locations_); }
  base::Status save(const AppSettings& settings) {
    return quorvane::save_settings(locations_, settings);
  }
  void write_legacy(const fs::path& base, std::string_view store, std::string_view settings) {
    // Legacy files live in a differently named folder inside each base folder, and an empty
    // content means that file is not created at all.
    const fs::path folder = base / "com.quorvane2.dev";
    fs::create_directories(folder);
    if (!store.empty()) write(folder / "store.bin", store);
    if (!settings.empty()) write(folder / "settings.bin", settings);
  }

  fs::path root_, data_, config_, app_dir_, file_;
  SettingsLocations locations_;
};

TEST_F(SettingsStore, FreshStartWritesTheDefaultsOwnerOnly) {
  // With no file at all, the load returns the defaults and also writes them.
  const auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, default_settings());
  EXPECT_EQ(read(file_), quorvane::serialize_app_settings_pretty(default_settings()));
  EXPECT_EQ(mode_of(file_), 0600);
  EXPECT_EQ(mode_of(app_dir_), 0700);
  EXPECT_EQ(mode_of(config_), 0700);  // missing ancestors are created owner-only too
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
}

TEST_F(SettingsStore, SettingsPathAndItsFailure) {
  EXPECT_EQ(*quorvane::settings_path(locations_), file_.string());
  // Assigning a failure to config_dir makes the location itself an error, and each entry point
  // must report it with the same prefix.
  locations_.config_dir = base::fail("no home folder");
  const std::string expected = "Could not locate the app settings directory: no home folder";
  EXPECT_EQ(quorvane::settings_path(locations_).error(), expected);
  EXPECT_EQ(load().error(), expected);
  EXPECT_EQ(save(default_settings()).error(), expected);
}

TEST_F(SettingsStore, MigratesTheEarlierStoreByTypeAndKeepsItUntouched) {
  // Values are taken by type: strings map to the new fields, while hear_output as a string and
  // game_name as a number are dropped. Unknown keys, and keys cased differently such as API_KEY,
  // are ignored.
  const std::string store =
      R"({"api_key":"sk-legacy","hear_output":"false","game_name":7,"input_device":"USB Mic",)"
      R"("output_channel":"Cable Input","prompt":"Keep it short","voice":"nova","API_KEY":"x"})";
  const std::string settings = R"({"hotkey":"Alt+V","chat_hotkey":"Alt+C","pttkey":"V",)"
                               R"("ptckey":"Enter","extra":[1]})";
  write_legacy(data_, store, settings);
  const auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();

  AppSettings expected = default_settings();
  expected.apiKey = "sk-legacy";
  expected.inputDevice = "USB Mic";
  expected.outputDevice = "Cable Input";
  expected.customPrompt = "Keep it short";
  expected.voice = "nova";
  expected.voiceHotkey = "Alt+V";
  expected.chatHotkey = "Alt+C";
  expected.gamePttHotkey = "V";
  expected.gameChatHotkey = "Enter";
  EXPECT_EQ(*loaded, expected);  // hearOutput stays true: the string is not taken
  EXPECT_EQ(*quorvane::deserialize_app_settings(read(file_)), expected);
  EXPECT_EQ(mode_of(file_), 0600);
  EXPECT_EQ(read(data_ / "com.quorvane2.dev" / "store.bin"), store);
  EXPECT_EQ(read(data_ / "com.quorvane2.dev" / "settings.bin"), settings);
}

// A data folder with settings.bin but no store.bin is passed over, and its hotkey is not used even
// when no other candidate exists.
TEST_F(SettingsStore, MigrationUsesTheFirstFolderThatHoldsAStore) {
  struct Case {
    bool data_store, data_settings, config_store;
    std::string expected_voice_hotkey;
  } cases[] = {
      {true, true, true, "F1"},   // the data folder comes first
      {false, true, true, "F3"},  // settings.bin alone does not make a candidate
      {false, true, false, "Ctrl+Shift+G"},
      {false, false, false, "Ctrl+Shift+G"},
  };
  for (const auto& c : cases) {
    // Each case starts from empty base folders, which also removes settings.json, so every load
    // migrates again and no case leaks into the next.
    fs::remove_all(data_);
    fs::remove_all(config_);
    if (c.data_store || c.data_settings) {
      write_legacy(data_, c.data_store ? R"({"voice":"sage"})" : "",
                   c.data_settings ? R"({"hotkey":"F1"})" : "");
    }
    if (c.config_store) write_legacy(config_, R"({"voice":"ash"})", R"({"hotkey":"F3"})");
    const auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->voiceHotkey, c.expected_voice_hotkey);
    EXPECT_TRUE(fs::exists(file_));
  }
}

TEST_F(SettingsStore, UnreadableLegacyStoreContributesNothing) {
  // Each store is unreadable for its own reason: an array, no JSON, trailing text, bad UTF-8 or a
  // leading byte-order mark. The folder still counts as a candidate, so its settings.bin hotkey is
  // migrated while nothing comes from the store.
  for (const std::string_view store :
       {R"(["api_key","sk"])", "not json", R"({"api_key":"sk"} trailing)", "{\"api_key\":\"\xFF\"}",
        "\xEF\xBB\xBF{\"api_key\":\"sk\"}"}) {
    fs::remove_all(root_ / "data");
    fs::remove_all(config_);
    write_legacy(data_, store, R"({"chat_hotkey":"Alt+C"})");
    const auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->apiKey, "") << store;
    EXPECT_EQ(loaded->chatHotkey, "Alt+C") << store;
  }
}

TEST_F(SettingsStore, MigratedValuesThatWouldFailTheChecksStartOverFromTheirDefaults) {
  // Invalid migrated values are each reset to their default, with one line on stderr, in field
  // order. Valid neighbours such as the chat hotkey and the API key are kept, and the record is
  // saved, so the second load is silent.
  write_legacy(data_, R"({"voice":"robot","api_key":"sk-keep"})",
               R"({"hotkey":"  ","chat_hotkey":"Alt+C","pttkey":"Insert"})");
  ::testing::internal::CaptureStderr();
  const auto loaded = load();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->voiceHotkey, "Ctrl+Shift+G");
  EXPECT_EQ(loaded->chatHotkey, "Alt+C");
  EXPECT_EQ(loaded->gamePttHotkey, "");
  EXPECT_EQ(loaded->voice, "onyx");
  EXPECT_EQ(loaded->apiKey, "sk-keep");
  EXPECT_EQ(err,
            "The migrated setting voiceHotkey was not valid and was reset to its default.\n"
            "The migrated setting gamePttHotkey was not valid and was reset to its default.\n"
            "The migrated setting voice was not valid and was reset to its default.\n");
  // The next start loads what was saved, without any complaint.
  const auto again = load();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *loaded);
}

TEST_F(SettingsStore, UnknownVibeIsRepairedAndSavedOnce) {
  // An unknown vibe in an otherwise valid file is set back to none and the file is rewritten in
  // the pretty form. The changed inode shows a replacement, and the unchanged inode after the
  // second load shows a file already set right is not saved again.
  AppSettings stored = default_settings();
  stored.vibe = "Pirate";
  write(file_, quorvane::serialize_app_settings(stored));
  const ino_t original = inode_of(file_);

  const auto first = load();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->vibe, "none");
  EXPECT_EQ(read(file_), quorvane::serialize_app_settings_pretty(*first));
  const ino_t saved = inode_of(file_);
  EXPECT_NE(saved, original);

  const auto second = load();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(inode_of(file_), saved);  // not written again
}

TEST_F(SettingsStore, LoadKeepsTheFileAsItWasAndTheVersionAsWritten) {
  // Here the vibe is one the load accepts, so nothing is changed: the file keeps its inode and
  // compact form, and a version other than 1 is returned as read.
  write(file_, R"({"version":7,"voice":"cedar","vibe":"pirate"})");
  const ino_t original = inode_of(file_);
  const auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->version, 7u);
  EXPECT_EQ(loaded->vibe, "pirate");
  EXPECT_EQ(inode_of(file_), original);
}

TEST_F(SettingsStore, FaultyFilesFailTheLoadAndStayUntouched) {
  // Validation failures give the checker's message alone, and parse failures prefix the path.
  // Invalid UTF-8 is reported as a read failure before any parsing. In every case the file's bytes
  // stay as written and no temporary file appears.
  const std::string path = file_.string();
  struct Case {
    std::string content, error;
  } cases[] = {
      {R"({"voice":"robot"})", "That voice is not supported."},
      {R"({"voiceHotkey":"Ctrl+Shift+C"})", "Voice and chat shortcuts must be different."},
      {"\"settings\"",
       "Could not parse " + path +
           ": invalid type: a string, expected struct AppSettings at line 1 column 1"},
      {"{\"voice\":\"onyx\",\n\"voice\":\"onyx\"}",
       "Could not parse " + path + ": duplicate field `voice` at line 2 column 1"},
      {"", "Could not parse " + path + ": unexpected end of the text at line 1 column 1"},
      {"{\"gameName\":\"\xC3\"}", "Could not read " + path + ": the file is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    write(file_, c.content);
    const auto loaded = load();
    ASSERT_FALSE(loaded.ok()) << c.content;
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_EQ(read(file_), c.content);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
  }
}

TEST_F(SettingsStore, AFileThatCannotBeLookedAtIsNeverReplacedByDefaults) {
  // settings.json is a folder.
  fs::create_directories(file_);
  EXPECT_EQ(load().error(), "Could not read " + file_.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(file_));

  // The app's folder is a file, so settings.json cannot even be looked for.
  fs::remove_all(app_dir_);
  // With the app folder a regular file, looking up settings.json inside it fails with ENOTDIR, and
  // the file keeps its content.
  write(app_dir_, "not a folder");
  EXPECT_EQ(load().error(), "Could not read " + file_.string() + ": Not a directory");
  EXPECT_EQ(read(app_dir_), "not a folder");
}

TEST_F(SettingsStore, SaveReplacesTheFileAtomicallyAndOwnerOnly) {
  // The old file is readable by others, and a longer, more open leftover sits at the plain .tmp
  // name. The save must still produce exactly the new bytes with mode 0600 and leave no .tmp file.
  write(file_, "old");
  ::chmod(file_.c_str(), 0644);
  write(file_.string() + ".tmp", "leftover of a failed save, longer than the new content");
  ::chmod((file_.string() + ".tmp").c_str(), 0666);

  AppSettings settings = default_settings();
  settings.apiKey = "sk-\"quoted\"\\";
  settings.customPrompt = "line one\nline two \xE2\x80\x94 caf\xC3\xA9";
  ASSERT_TRUE(save(settings).ok());
  EXPECT_EQ(read(file_), quorvane::serialize_app_settings_pretty(settings));
  EXPECT_EQ(mode_of(file_), 0600);
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
  EXPECT_EQ(*load(), settings);
}

TEST_F(SettingsStore, SaveFailuresBuiltFromStructure) {
  const std::string path = file_.string();
  struct Case {
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {[&] { write(config_, "a file where a folder belongs"); },
       "Could not create " + app_dir_.string() + ": Not a directory"},
      {[&] { write(app_dir_, "a file where the folder belongs"); },
       "Could not create " + app_dir_.string() + ": Not a directory"},
      {[&] { fs::create_directories(file_ / "inside"); },
       "Could not replace " + path + ": Is a directory"},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the tree from an empty root, so only its own obstacle is present. The
    // first two fail while creating the app folder, the third only at the final replacement,
    // because a non-empty folder sits where settings.json goes.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.arrange();
    const auto saved = save(default_settings());
    ASSERT_FALSE(saved.ok()) << c.error;
    EXPECT_EQ(saved.error(), c.error);
  }
}

// A link planted at the temporary file's old name is removed, never followed, and the save works.
TEST_F(SettingsStore, SaveNeverWritesThroughALink) {
  write(root_ / "elsewhere", "someone else's file");
  fs::create_directories(app_dir_);
  // The link sits at the plain .tmp name; after the save it must be gone while its target keeps
  // its bytes.
  fs::create_symlink(root_ / "elsewhere", file_.string() + ".tmp");
  ASSERT_TRUE(save(default_settings()).ok());
  EXPECT_EQ(read(root_ / "elsewhere"), "someone else's file");
  // symlink_status does not follow links, so this shows settings.json ended up a regular file, not
  // a link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_EQ(*load(), default_settings());
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_.string() + ".tmp")));
}

// Lists every entry whose name starts with settings.json.tmp, which covers the plain name and
// every suffixed one.
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("settings.json.tmp")) found.push_back(name);
  }
  return found;
}

// Writers that save at the same time (two instances once could) each use a temporary file of
// their own: a short record written over a longer one in a shared file left the longer one's
// tail behind, and the next start-up failed on the file.
TEST_F(SettingsStore, TwoWritersNeverShareATemporaryFile) {
  AppSettings longer = default_settings();
  // 4000 characters make the longer record's file far larger than the shorter one's.
  longer.customPrompt = std::string(4000, 'l');
  const AppSettings shorter = default_settings();
  // Saving once first means the reader below always finds a file.
  ASSERT_TRUE(save(shorter).ok());
  std::atomic<bool> failed{false};
  auto writer = [&](const AppSettings& record) {
    for (int i = 0; i < 150; ++i) {
      if (!save(record).ok()) failed = true;
    }
  };
  std::thread a(writer, longer), b(writer, shorter);
  int reads = 0;
  // The main thread loads 300 times while both writers run, and each load must succeed and equal
  // one of the two records.
  while (reads < 300) {
    const auto loaded = load();
    if (!loaded.ok() || !(*loaded == longer || *loaded == shorter)) {
      failed = true;
      ADD_FAILURE() << (loaded.ok() ? "another record" : loaded.error());
      break;
    }
    ++reads;
  }
  a.join();
  b.join();
  EXPECT_FALSE(failed);
  const auto last = load();
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_TRUE(*last == longer || *last == shorter);
  // Once both writers have finished, no temporary file may remain.
  EXPECT_TRUE(temporary_files(app_dir_).empty());
}

TEST_F(SettingsStore, AnOpenConfigurationFolderIsMadeOwnerOnly) {
  // An existing app folder open to group and others is narrowed to 0700 by a save, not only when
  // the folder is created.
  fs::create_directories(app_dir_);
  ::chmod(app_dir_.c_str(), 0755);
  ASSERT_TRUE(save(default_settings()).ok());
  EXPECT_EQ(mode_of(app_dir_), 0700);
}

TEST_F(SettingsStore, AFailedWriteNamesItsTemporaryFileAndLeavesNoneBehind) {
  ASSERT_TRUE(save(default_settings()).ok());
  const std::string before = read(file_);
  AppSettings changed = default_settings();
  changed.gameName = "changed";
  base::Status saved;
  {
    // A 16-byte limit makes the record's write fail with EFBIG, and the scope lifts the limit
    // before anything is read back.
    quorvane::testing::FileSizeLimit limit(16);
    saved = save(changed);
  }
  ASSERT_FALSE(saved.ok());
  // The error names the writer's own temporary file, whose suffix varies, so only the prefix and
  // the system's message are checked.
  const std::string prefix = "Could not write " + file_.string() + ".tmp-";
  EXPECT_TRUE(saved.error().starts_with(prefix)) << saved.error();
  EXPECT_TRUE(saved.error().ends_with(": File too large")) << saved.error();
  EXPECT_EQ(read(file_), before);
  EXPECT_TRUE(temporary_files(app_dir_).empty());
}

TEST_F(SettingsStore, TheTemporaryFilesOfKilledSavesAreRemovedAndNothingElse) {
  ASSERT_TRUE(save(default_settings()).ok());
  const std::string record = read(file_);
  // Only these two suffixed names are expected to go; tmp-mine, .bak and the lock file must
  // remain, and the record must stay untouched.
  for (const char* name : {"settings.json.tmp-k1LLed", "settings.json.tmp-0Aa9Zz"}) {
    write(app_dir_ / name, record);
  }
  for (const char* name : {"settings.json.bak", "settings.json.tmp-mine", "instance.lock"}) {
    write(app_dir_ / name, "");
  }

  quorvane::remove_settings_leftovers(locations_);

  std::vector<std::string> names;
  // The path is converted to std::string, its native form on POSIX.
  for (const auto& entry : fs::directory_iterator(app_dir_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"instance.lock", "settings.json", "settings.json.bak",
                                             "settings.json.tmp-mine"}));
  EXPECT_EQ(read(file_), record);
}

TEST_F(SettingsStore, SaveWithoutParentFolder) {
  // An empty config_dir leaves settings.json with no parent folder, which save reports as an error
  // of its own.
  locations_.config_dir = std::string();
  EXPECT_EQ(save(default_settings()).error(), "The settings path has no parent directory.");
}

TEST_F(SettingsStore, SaveRefusesTextThatIsNotUtf8) {
  AppSettings settings = default_settings();
  // Unlike the serializer, which replaces malformed bytes, save refuses them, names the field and
  // creates no file.
  settings.gameName = "bad \xFF byte";
  EXPECT_EQ(save(settings).error(),
            "Could not encode settings: the text of `gameName` is not valid UTF-8");
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsStore, ReadLegacyStoreGivesObjectMembersOnly) {
  const fs::path path = root_ / "store.bin";
  // Members come back only when the whole file is one JSON object, with nothing but white space
  // around it. A missing file, a folder, another JSON value, trailing text, or a byte-order mark
  // before the object gives nothing, and null members are kept.
  EXPECT_FALSE(quorvane::read_legacy_store(path.string()));  // missing
  struct Case {
    std::string content;
    bool object;
  } cases[] = {
      {" \n{\"a\":1}\n ", true},
      {"{}", true},
      {"[]", false},
      {"\"text\"", false},
      {"{", false},
      {"{\"a\":1} {}", false},
      // A byte-order mark is not white space.
      {"\xEF\xBB\xBF{\"a\":1}", false},
      {" \xEF\xBB\xBF{}", false},
  };
  for (const auto& c : cases) {
    write(path, c.content);
    const auto members = quorvane::read_legacy_store(path.string());
    EXPECT_EQ(members.has_value(), c.object) << c.content;
  }
  write(path, R"({"api_key":"sk","n":null})");
  const auto members = quorvane::read_legacy_store(path.string());
  ASSERT_TRUE(members);
  EXPECT_EQ(members->at("api_key"), "sk");
  EXPECT_EQ(members->size(), 2u);
  fs::create_directories(root_ / "folder.bin");
  EXPECT_FALSE(quorvane::read_legacy_store((root_ / "folder.bin").string()));
}

}  // namespace
