/*
 * Checks a manifest endpoint for a newer release, then downloads, verifies and installs its
 * package. create validates the configuration once: the address scheme, the base64 public key, the
 * semantic version and the canonical program path. check streams the manifest into memory under a
 * size cap and offers an Update only for a strictly greater version. download_and_install streams
 * the package into a file inside an owner-only DownloadFolder and reads the bytes back. It passes
 * them through verify_package and the ELF check, and only then hands them to replace_program_file.
 * The folder and the file go away when that call returns, whatever its outcome.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/leftovers.hpp"

namespace updater {
namespace {

std::string milliseconds_text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " ms";
}

bool allowed_address(std::string_view url, bool allow_plain_http) {
  return url.starts_with("https://") || (allow_plain_http && url.starts_with("http://"));
}

// The options are taken by value, so the configured client options never change.
http::ClientOptions with_timeout(http::ClientOptions options, std::chrono::milliseconds timeout) {
  options.timeout = timeout;
  return options;
}

// An owner-only folder for the download, held while it exists (so that no start-up removes it
// as a leftover) and removed with everything in it.
class DownloadFolder {
 public:
  // mkdtemp creates the folder with mode 0700. When mkdtemp itself fails, create returns at once
  // with errno's text. When opening or holding the folder fails, that folder is removed and
  // another is tried, three times in all.
  base::Status create() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string pattern = (download_base_folder() / kDownloadFolderPrefix).string() + "XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) {
        return base::fail("Could not create a folder for the update download: " +
                          std::string(std::strerror(errno)) + ".");
      }
      // path_ is set before the open, so remove() also deletes a folder whose open or hold failed.
      path_ = pattern;
      // O_NOFOLLOW and O_DIRECTORY make the open fail when the name is a symbolic link or not a
      // folder.
      fd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ >= 0 && base::hold_temporary(fd_, pattern.c_str())) return {};
      remove();
    }
    return base::fail("Could not create a folder for the update download.");
  }
  ~DownloadFolder() { remove(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  // Errors from remove_all are ignored. Clearing path_ and fd_ turns a second call, such as the
  // destructor after a failed attempt, into a no-op.
  void remove() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      path_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::filesystem::path path_;
  int fd_ = -1;
};

// pread reads from offset 0 whatever file offset the writes left behind. EINTR is retried, and a
// file shorter than size fails at got == 0 instead of looping forever.
base::Result<std::vector<std::uint8_t>> read_back(int fd, std::uint64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return base::fail("The downloaded update could not be read back.");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

base::Result<Updater> Updater::create(UpdaterConfig config) {
  if (!allowed_address(config.endpoint, config.http.allow_plain_http)) {
    return base::fail("The update endpoint is not an HTTPS address.");
  }
  // config.public_key is the base64 of a whole minisign key file, so it is decoded here and then
  // parsed as two lines.
  auto key_text = decode_base64(config.public_key);
  if (!key_text) return base::fail("The updater's public key is not base64.");
  auto key = parse_public_key(*key_text);
  if (!key) return key.failure();
  auto current = parse_version(config.current_version);
  if (!current) return base::fail("The running version is not a semantic version.");
  std::error_code error;
  // The path is resolved once, so the install later replaces the resolved file; a path without a
  // file name is refused.
  auto executable = std::filesystem::weakly_canonical(config.executable, error);
  if (error || executable.empty() || !executable.has_filename()) {
    return base::fail("The program file to update is not known.");
  }
  config.executable = std::move(executable);
  return Updater(std::move(config), *key, std::move(*current));
}

base::Result<std::optional<Update>> Updater::check(std::chrono::milliseconds timeout) const {
  auto client = http::Client::create(with_timeout(config_.http, timeout));
  if (!client) return client.failure();
  std::string body;
  bool too_large = false;
  http::StreamSink sink;
  // The status is ignored here and checked after the transfer through outcome.status. Returning
  // false stops the transfer at once when the announced length is over the cap.
  sink.on_head = [&](long status, std::optional<std::uint64_t> length) {
    (void)status;
    too_large = length && *length > kMaxManifestBytes;
    return !too_large;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    // The running total also stops a server that announced no length, or a wrong one, at the cap.
    too_large = body.size() + chunk.size() > kMaxManifestBytes;
    if (!too_large) body.append(chunk);
    return !too_large;
  };
  const auto outcome = client->get_stream(config_.endpoint, sink);
  // The size check comes first, so a transfer the sink stopped is reported as too large rather
  // than by the outcome's own error.
  if (too_large) {
    return base::fail("The update manifest could not be read: it is larger than 64 KiB.");
  }
  if (outcome.timed_out) {
    return base::fail("The update server did not answer within " + milliseconds_text(timeout) +
                      ".");
  }
  if (!outcome.complete)
    return base::fail("Could not reach the update server: " + outcome.error + ".");
  if (outcome.status != 200) {
    return base::fail("The update server answered with HTTP status " +
                      std::to_string(outcome.status) + ".");
  }
  auto manifest = parse_manifest(body, config_.platform, config_.http.allow_plain_http);
  if (!manifest) return manifest.failure();
  // Only a strictly greater version is offered. The same version, a lower one, or a prerelease of
  // the running core (1.0.9-rc.1 against 1.0.9) gives an empty optional.
  if (compare(manifest->parsed_version, current_) != std::strong_ordering::greater) {
    return std::optional<Update>();
  }
  Update update;
  update.version = manifest->version;
  update.current_version = config_.current_version;
  update.notes = std::move(manifest->notes);
  update.url = std::move(manifest->url);
  update.file_name = std::move(manifest->file_name);
  update.signature = std::move(manifest->signature);
  update.platform = config_.platform;
  // The check's time-out travels with the Update, and the package download uses the same limit.
  update.timeout = timeout;
  return std::optional<Update>(std::move(update));
}

// The trusted comment is parsed only after verify has accepted both signatures.
base::Status verify_package(const PublicKey& key, const Update& update,
                            std::span<const std::uint8_t> package) {
  if (auto verified = verify(key, update.signature, package); !verified) return verified;
  // Only now is the comment trusted: it must name this very release, so that a validly signed
  // older package cannot be offered under a newer version.
  auto release = parse_trusted_comment(update.signature.trusted_comment);
  if (!release) return release.failure();
  if (release->version != update.version) {
    return base::fail("The update's signature is for version " + release->version + ", not " +
                      update.version + ".");
  }
  if (release->file_name != update.file_name) {
    return base::fail("The update's signature is for the file " + release->file_name + ", not " +
                      update.file_name + ".");
  }
  if (release->platform != update.platform) {
    return base::fail("The update's signature is for the platform " + release->platform + ", not " +
                      update.platform + ".");
  }
  return {};
}

base::Status Updater::download_and_install(const Update& update,
                                           const DownloadListener& listener) const {
  // The package address comes from the manifest, so its scheme is checked again here.
  if (!allowed_address(update.url, config_.http.allow_plain_http)) {
    return base::fail("The update package address is not an HTTPS address.");
  }
  DownloadFolder folder;
  if (auto created = folder.create(); !created) return created;
  const auto file = folder.path() / update.file_name;
  // O_EXCL and O_NOFOLLOW make the create fail when the name already exists or is a symbolic link;
  // mode 0600 keeps the file owner-only.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return base::fail(
        "Could not create the update download file: " + std::string(std::strerror(errno)) + ".");
  }
  // Closer is declared after folder, so it is destroyed first: the file is closed on every return
  // before the folder is removed.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  auto client = http::Client::create(with_timeout(config_.http, update.timeout));
  if (!client) return client.failure();
  const std::uint64_t cap = config_.max_package_bytes;
  std::uint64_t received = 0;
  long status = 0;
  bool too_large = false;
  bool write_failed = false;
  http::StreamSink sink;
  // A non-200 status stops the transfer before listener.started runs, and it is recorded for the
  // error message. status stays 0 when no head arrives, and then the outcome decides.
  sink.on_head = [&](long head_status, std::optional<std::uint64_t> length) {
    status = head_status;
    if (status != 200) return false;
    too_large = length && *length > cap;
    if (too_large) return false;
    if (listener.started) listener.started(length);
    return true;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    // The cap is checked before anything is written. Example: with cap 1000 and 600 bytes
    // received, a 500-byte chunk is refused and none of it reaches the file.
    too_large = received + chunk.size() > cap;
    if (too_large) return false;
    std::size_t done = 0;
    while (done < chunk.size()) {
      // write may store only part of a chunk, so the loop goes on from done until the whole chunk
      // is written.
      const ssize_t written = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        write_failed = true;
        return false;
      }
      done += static_cast<std::size_t>(written);
    }
    received += chunk.size();
    if (listener.progress) listener.progress(chunk.size());
    return true;
  };
  const auto outcome = client->get_stream(update.url, sink);
  if (status != 0 && status != 200) {
    return base::fail("The update server answered the package download with HTTP status " +
                      std::to_string(status) + ".");
  }
  if (too_large) {
    return base::fail("The update package is larger than " + std::to_string(cap) + " bytes.");
  }
  if (write_failed) return base::fail("The update could not be saved while downloading.");
  if (outcome.timed_out) {
    return base::fail("The update download did not finish within " +
                      milliseconds_text(update.timeout) + ".");
  }
  if (!outcome.complete) return base::fail("The update download failed: " + outcome.error + ".");
  // finished runs after a complete transfer but before verification, so a listener can see it and
  // the install can still fail.
  if (listener.finished) listener.finished();

  // What is verified is what is installed: the bytes read back once, from the owner-only folder.
  auto package = read_back(fd, received);
  if (!package) return package.failure();
  if (auto verified = verify_package(key_, update, *package); !verified) return verified;
  // The package is compared with the running process's own file, not with config_.executable.
  if (auto runnable = check_program_for_this_machine(*package, "/proc/self/exe"); !runnable) {
    return runnable;
  }
  return replace_program_file(config_.executable, *package);
}

}  // namespace updater
