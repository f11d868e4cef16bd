// What a download or an install killed half-way leaves behind, removed by a later start.

#include "base/leftovers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "updater/updater.hpp"

namespace updater {
namespace {

void remove_in(const std::filesystem::path& folder, std::string_view prefix, base::EntryKind kind) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  base::remove_leftovers(fd, prefix, kind);
  ::close(fd);
}

}  // namespace

std::filesystem::path download_base_folder() {
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  return base;
}

std::string install_file_prefix(const std::filesystem::path& executable) {
  return "." + executable.filename().string() + ".update-";
}

void remove_update_leftovers(const std::filesystem::path& executable) {
  remove_in(download_base_folder(), kDownloadFolderPrefix, base::EntryKind::Folder);
  if (executable.has_filename()) {
    remove_in(executable.parent_path(), install_file_prefix(executable), base::EntryKind::File);
  }
}

}  // namespace updater
