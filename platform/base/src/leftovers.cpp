#include "base/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace base {
namespace {

// Deeper than anything the program makes; a deeper tree stays for a person to look at.
constexpr int kMaxDepth = 16;

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the folder open as `folder`, without "." and "..".
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Empties the folder open as `folder`; entries are looked at without following links.
void empty_folder(int folder, int depth) {
  for (const auto& name : names_in(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      (void)::unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (depth >= kMaxDepth) continue;
    const int inner =
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    empty_folder(inner, depth + 1);
    ::close(inner);
    (void)::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

void remove_leftovers(int folder, std::string_view prefix, EntryKind kind) {
  const bool folders = kind == EntryKind::Folder;
  for (const auto& name : names_in(folder)) {
    if (!is_temporary_name(name, prefix)) continue;
    // O_NOFOLLOW: a link is never opened, so never removed nor followed; O_NONBLOCK: a FIFO of
    // that name does not stall the start.
    const int fd =
        ::openat(folder, name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folders ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    const bool removable = ::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() &&
                           (folders ? S_ISDIR(opened.st_mode) : S_ISREG(opened.st_mode)) &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           // Still the entry that was opened, not one put under its name since.
                           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           same_entry(opened, named);
    if (removable) {
      if (folders) empty_folder(fd, 1);
      (void)::unlinkat(folder, name.c_str(), folders ? AT_REMOVEDIR : 0);
    }
    ::close(fd);
  }
}

bool hold_temporary(int fd, const char* path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && same_entry(opened, named);
}

}  // namespace base
