#pragma once
// The self-updater: checks the update manifest, then downloads a newer package, verifies its
// minisign signature over the exact bytes received and installs it over the program file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "http/client.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace updater {

inline constexpr std::chrono::milliseconds kCheckTimeout{15'000};
// The package is the program file itself; this is far above its size.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct UpdaterConfig {
  std::string endpoint;
  // The minisign public key file (comment line and key line), base64 as a whole.
  std::string public_key;
  std::string current_version;
  // The program file that an install replaces.
  std::filesystem::path executable;
  std::string platform = std::string(this_platform());
  // The time-out is set per request; the rest (CA file, plain HTTP) only by tests.
  http::ClientOptions http;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// A newer version found by a check. It keeps the time-out of its check, which bounds the whole
// package download.
struct Update {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string url;
  std::string file_name;
  std::string platform;  // the manifest's platform key the package was taken from
  Signature signature;
  std::chrono::milliseconds timeout = kCheckTimeout;
};

struct DownloadListener {
  std::function<void(std::optional<std::uint64_t> total)> started;
  std::function<void(std::size_t chunk)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  // Fails when the configuration cannot be used (no HTTPS endpoint, unreadable key or version).
  static base::Result<Updater> create(UpdaterConfig config);

  // Nothing when the manifest offers no version above the running one.
  base::Result<std::optional<Update>> check(
      std::chrono::milliseconds timeout = kCheckTimeout) const;

  // Events in order: started, progress per chunk, finished once the package is complete; then
  // the signature is verified and the program file replaced. On failure the program file is
  // unchanged and nothing downloaded is left behind.
  base::Status download_and_install(const Update& update, const DownloadListener& listener) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, PublicKey key, Version current)
      : config_(std::move(config)), key_(key), current_(std::move(current)) {}
  UpdaterConfig config_;
  PublicKey key_;
  Version current_;
};

// Checks that the signature holds for `package` and names `update`'s version, file and platform.
base::Status verify_package(const PublicKey& key, const Update& update,
                            std::span<const std::uint8_t> package);

// Checks that `package` is an ELF program of the same class, byte order and machine as the
// program file `running`.
base::Status check_program_for_this_machine(std::span<const std::uint8_t> package,
                                            const std::filesystem::path& running);

// Downloads go into an owner-only folder "{temporary folder}/quorvane-update-XXXXXX", and an
// install writes ".{program file name}.update-XXXXXX" beside the program; each is held while in
// use.
inline constexpr std::string_view kDownloadFolderPrefix = "quorvane-update-";
std::filesystem::path download_base_folder();
std::string install_file_prefix(const std::filesystem::path& executable);

// Removes what killed downloads and installs left behind: download folders in the temporary
// folder and install files beside `executable`, those of this user that nobody holds.
void remove_update_leftovers(const std::filesystem::path& executable);

// Writes `bytes` beside `executable` (owner-only temporary file, flushed to disk) and renames it
// over the program file, keeping its permission bits; the folder is flushed after the rename.
base::Status replace_program_file(const std::filesystem::path& executable,
                                  std::span<const std::uint8_t> bytes);

}  // namespace updater
