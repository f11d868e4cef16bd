#include "settings/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "base/utf8.hpp"
#include "settings/settings_fields.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_validation.hpp"
#include "settings/vibes.hpp"

namespace quorvane {
namespace {

// The file holds the API key: nobody but its owner may read it or look into its folder.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a delayed write error) is seen.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The whole file, or the operating system's error text.
base::Result<std::string> read_whole_file(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::fail(os_error(errno));
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(os_error(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

base::Result<std::string> read_text_file(const std::string& path) {
  auto content = read_whole_file(path);
  if (content.ok() && !base::is_valid_utf8(*content)) {
    return base::fail("the file is not valid UTF-8 text");
  }
  return content;
}

// Creates the folder and its missing ancestors, owner-only; an existing folder is fine.
base::Status make_folders(const std::string& folder) {
  for (std::size_t end = 1; end <= folder.size(); ++end) {
    if (end != folder.size() && folder[end] != '/') continue;
    if (folder[end - 1] == '/') continue;
    const std::string prefix = folder.substr(0, end);
    if (::mkdir(prefix.c_str(), kFolderMode) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return base::fail(os_error(ENOTDIR));
    }
    return base::fail(os_error(err));
  }
  return {};
}

base::Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(os_error(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates a temporary file of this writer's own beside `path` ("{path}.tmp-XXXXXX", created
// new, owner-only, never through a link), so that two writers never share one: a short record
// written over a longer one would leave the longer one's tail behind. Gives its path, or the
// path pattern and the operating system's error text.
struct TempFile {
  std::string path;
  base::Status status;
};

TempFile write_temp_file(const std::string& path, std::string_view data) {
  std::string name = path + ".tmp-XXXXXX";
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return {path + ".tmp", base::fail(os_error(errno))};
  const auto failed = [&](int err) {
    ::unlink(name.c_str());
    return TempFile{name, base::fail(os_error(err))};
  };
  if (::fchmod(fd.get(), kFileMode) != 0) return failed(errno);
  if (auto status = write_all(fd.get(), data); !status) {
    ::unlink(name.c_str());
    return {name, status};
  }
  if (::fsync(fd.get()) != 0) return failed(errno);
  if (fd.close() != 0) return failed(errno);
  return {name, {}};
}

// An owner-only folder: one that already exists with wider bits is tightened.
void restrict_folder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    (void)::chmod(folder.c_str(), kFolderMode);
  }
}

base::Status sync_folder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return base::fail(os_error(errno));
  if (::fsync(fd.get()) != 0) return base::fail(os_error(errno));
  return {};
}

// A text that is not UTF-8 would be written as something else than it is; refuse instead.
base::Status check_encodable(const AppSettings& settings) {
  for (const auto& field : settings_fields::kFields) {
    const auto* member = std::get_if<std::string AppSettings::*>(&field.member);
    if (member && !base::is_valid_utf8(settings.**member)) {
      return base::fail("the text of `" + std::string(field.key) + "` is not valid UTF-8");
    }
  }
  return {};
}

void copy_string(const nlohmann::json::object_t& members, const char* key, std::string& target) {
  const auto it = members.find(key);
  if (it != members.end() && it->second.is_string()) target = it->second.get<std::string>();
}

void copy_flag(const nlohmann::json::object_t& members, const char* key, bool& target) {
  const auto it = members.find(key);
  if (it != members.end() && it->second.is_boolean()) target = it->second.get<bool>();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// First start without settings.json: take over the earlier application's settings, or the
// defaults, and save them.
base::Result<AppSettings> migrate(const SettingsLocations& locations) {
  AppSettings settings = default_settings();
  for (const std::string& base_dir : locations.legacy_base_dirs) {
    const std::string folder = join(base_dir, kLegacyFolderName);
    const std::string store = join(folder, "store.bin");
    if (!exists(store)) continue;
    if (const auto members = read_legacy_store(store)) {
      copy_string(*members, "api_key", settings.apiKey);
      copy_string(*members, "game_name", settings.gameName);
      copy_string(*members, "input_device", settings.inputDevice);
      copy_string(*members, "output_channel", settings.outputDevice);
      copy_string(*members, "prompt", settings.customPrompt);
      copy_string(*members, "voice", settings.voice);
      copy_flag(*members, "hear_output", settings.hearOutput);
    }
    if (const auto members = read_legacy_store(join(folder, "settings.bin"))) {
      copy_string(*members, "hotkey", settings.voiceHotkey);
      copy_string(*members, "chat_hotkey", settings.chatHotkey);
      copy_string(*members, "pttkey", settings.gamePttHotkey);
      copy_string(*members, "ptckey", settings.gameChatHotkey);
    }
    settings.version = 1;
    break;
  }
  // A value the earlier application accepted but this one refuses would make every later start
  // fail; such a field starts over from its default. The line names the field, not its value.
  for (const std::string_view field : reset_invalid_settings(settings)) {
    std::fprintf(stderr, "The migrated setting %.*s was not valid and was reset to its default.\n",
                 static_cast<int>(field.size()), field.data());
  }
  if (auto saved = save_settings(locations, settings); !saved) return saved.failure();
  return settings;
}

}  // namespace

std::string replace_error(std::string_view path, std::string_view err) {
  return "Could not replace " + std::string(path) + ": " + std::string(err);
}

base::Result<std::string> settings_path(const SettingsLocations& locations) {
  if (!locations.config_dir.ok()) {
    return base::fail("Could not locate the app settings directory: " +
                      locations.config_dir.error());
  }
  return join(*locations.config_dir, kSettingsFileName);
}

std::optional<nlohmann::json::object_t> read_legacy_store(const std::string& path) {
  const auto text = read_text_file(path);
  if (!text.ok()) return std::nullopt;
  // Only white space may surround the value; nlohmann would pass over a byte-order mark.
  if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;  // also a failed parse (discarded)
  return std::move(value.get_ref<nlohmann::json::object_t&>());
}

base::Result<AppSettings> load_settings(const SettingsLocations& locations) {
  const auto path = settings_path(locations);
  if (!path.ok()) return path.failure();

  // Only a file that is not there is replaced by migrated or default settings; one that cannot
  // be looked at is an error, so that a real file is never written over.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    if (errno == ENOENT) return migrate(locations);
    return base::fail("Could not read " + *path + ": " + os_error(errno));
  }

  const auto text = read_text_file(*path);
  if (!text.ok()) return base::fail("Could not read " + *path + ": " + text.error());
  auto settings = deserialize_app_settings(*text);
  if (!settings.ok()) return base::fail("Could not parse " + *path + ": " + settings.error());

  bool repaired = false;
  if (settings->vibe != kNoVibe && !vibe_instructions(settings->vibe)) {
    settings->vibe = std::string(kNoVibe);
    repaired = true;
  }
  if (auto valid = validate_settings(*settings); !valid) return valid.failure();
  if (repaired) {
    if (auto saved = save_settings(locations, *settings); !saved) return saved.failure();
  }
  return settings;
}

base::Status save_settings(const SettingsLocations& locations, const AppSettings& settings) {
  const auto path = settings_path(locations);
  if (!path.ok()) return path.failure();
  const std::string folder = std::filesystem::path(*path).parent_path().string();
  if (folder.empty()) return base::fail("The settings path has no parent directory.");
  if (auto made = make_folders(folder); !made) {
    return base::fail("Could not create " + folder + ": " + made.error());
  }

  if (auto encodable = check_encodable(settings); !encodable) {
    return base::fail("Could not encode settings: " + encodable.error());
  }
  const std::string buffer = serialize_app_settings_pretty(settings);

  restrict_folder(folder);

  // A temporary file of the shared name, left by an earlier version's failed save or planted as
  // a link, is removed (a link itself, never what it points to); this writer uses its own.
  (void)::unlink((*path + ".tmp").c_str());
  const TempFile tmp = write_temp_file(*path, buffer);
  if (!tmp.status) return base::fail("Could not write " + tmp.path + ": " + tmp.status.error());
  // The rename replaces the old file in one step: at every moment either the old or the new
  // settings are on disk.
  if (::rename(tmp.path.c_str(), path->c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.path.c_str());
    return base::fail(replace_error(*path, os_error(err)));
  }
  if (auto synced = sync_folder(folder); !synced) {
    return base::fail(replace_error(*path, synced.error()));
  }
  return {};
}

}  // namespace quorvane
