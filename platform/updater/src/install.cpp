// Replacing the program file: a crash at any point leaves either the old or the new file whole,
// since the new bytes are complete and on disk before one rename puts them in place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/leftovers.hpp"
#include "updater/updater.hpp"

namespace updater {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// A temporary file that removes itself unless kept. `hold` keeps it held from creation until
// after the rename, when `fd` is already closed.
struct TempFile {
  std::string path;
  int fd = -1;
  int hold = -1;
  bool keep = false;
  ~TempFile() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
    if (hold >= 0) ::close(hold);
    fd = hold = -1;
    path.clear();
  }
};

}  // namespace

base::Status replace_program_file(const std::filesystem::path& executable,
                                  std::span<const std::uint8_t> bytes) {
  const auto folder = executable.parent_path();
  const auto failed = [](const std::string& why) { return base::fail(why + "."); };
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) {
    return failed("The program file " + executable.string() + " cannot be read (" +
                  errno_text(errno) + ")");
  }

  TempFile temp;
  for (int attempt = 0; attempt < 3 && temp.hold < 0; ++attempt) {
    temp.reset();
    std::string pattern = (folder / install_file_prefix(executable)).string() + "XXXXXX";
    temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd < 0) {
      const int error = errno;
      if (error == EACCES || error == EPERM || error == EROFS) {
        return failed("The folder " + folder.string() + " is not writable");
      }
      return failed("A file cannot be created in " + folder.string() + " (" + errno_text(error) +
                    ")");
    }
    temp.path = pattern;
    // Held, so that no other instance's start removes it as a leftover.
    if (base::hold_temporary(temp.fd, temp.path.c_str())) {
      temp.hold = ::fcntl(temp.fd, F_DUPFD_CLOEXEC, 0);
    }
  }
  if (temp.hold < 0) return failed("A file cannot be created in " + folder.string());

  if (!write_all(temp.fd, bytes))
    return failed("Writing the new program failed (" + errno_text(errno) + ")");
  // mkostemp made the file owner-only; the program keeps the permission bits it had, without
  // set-user or set-group id.
  if (::fchmod(temp.fd, current.st_mode & 0777) != 0 || ::fsync(temp.fd) != 0) {
    return failed("The new program could not be flushed to disk (" + errno_text(errno) + ")");
  }
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    return failed("The new program could not be written (" + errno_text(errno) + ")");
  }
  temp.fd = -1;
  if (::rename(temp.path.c_str(), executable.c_str()) != 0) {
    return failed("The new program could not replace the old one (" + errno_text(errno) + ")");
  }
  temp.keep = true;
  // The rename itself reaches the disk only with the folder.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace updater
