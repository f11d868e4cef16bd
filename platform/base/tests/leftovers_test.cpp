/*
 * Tests the leftover clean-up against real entries in fresh temporary folders. It covers the name
 * pattern, who owns an entry, what kind it is, links inside and outside a folder, and an entry
 * held by its lock. Each test builds its entries, runs remove_leftovers on the folder's
 * descriptor, and compares the names that remain.
 */
#include "base/leftovers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  // Creates a unique folder under the system temporary directory and keeps it open, because
  // remove_leftovers takes a folder descriptor rather than a path.
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "leftovers-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Removes the folder with everything in it, including whatever a test left behind.
  ~Folder() {
    ::close(fd_);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  int fd() const { return fd_; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(path_)) out.insert(entry.path().filename());
    return out;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

void write(const fs::path& path, const std::string& text = "the whole record, key included") {
  std::ofstream(path) << text;
}

// An open descriptor holding the entry's lock, as a process still writing it does.
struct Held {
  // Takes the lock the way a writer does. The lock lasts until the descriptor closes in the
  // destructor.
  explicit Held(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_TRUE(base::hold_temporary(fd, path.c_str()));
  }
  ~Held() { ::close(fd); }
  int fd;
};

// The name must be exactly the prefix plus six ASCII letters or digits. One character short or
// long, a dot, "../", or a different or longer prefix all fail.
TEST(Leftovers, OnlyThePrefixAndSixLettersOrDigitsMakeATemporaryName) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {"settings.json.tmp-aZ09xY", true},   {"settings.json.tmp-aZ09x", false},
      {"settings.json.tmp-aZ09xYz", false}, {"settings.json.tmp-a.09xY", false},
      {"settings.json.tmp-../..", false},   {"settings.json.tmp", false},
      {"other.json.tmp-aZ09xY", false},     {"xsettings.json.tmp-aZ09xY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::is_temporary_name(c.name, "settings.json.tmp-"), c.temporary) << c.name;
  }
}

TEST(Leftovers, RemovesOnlyUnheldFilesOfThisUserAndNeverFollowsALink) {
  Folder folder;
  Folder outside;
  write(outside.path() / "secret");
  // Only "q.tmp-aB3xYz" and "q.tmp-Zz9900" both match the pattern and are unheld regular files;
  // everything else in this list must stay.
  for (const char* name : {"q.tmp-aB3xYz", "q.tmp-Zz9900", "q.tmp-abc12", "q.tmp-abc1234",
                           "q.tmp-ab.c12", "x.tmp-abcdef", "q.tmp-held01"}) {
    write(folder.path() / name);
  }
  // The link is kept because O_NOFOLLOW makes opening it fail. Its target in the other folder must
  // survive too.
  fs::create_symlink(outside.path() / "secret", folder.path() / "q.tmp-link01");
  fs::create_directory(folder.path() / "q.tmp-dir001");
  ::mkfifo((folder.path() / "q.tmp-fifo01").c_str(), 0600);
  Held held(folder.path() / "q.tmp-held01");
  std::set<std::string> kept = {"q.tmp-abc12",  "q.tmp-abc1234", "q.tmp-ab.c12", "x.tmp-abcdef",
                                "q.tmp-held01", "q.tmp-link01",  "q.tmp-dir001", "q.tmp-fifo01"};
  // Only root can give a file away. The owner check alone then keeps q.tmp-other1, since root
  // could otherwise delete it.
  if (::geteuid() == 0) {
    // Another user's file, though root could remove it.
    write(folder.path() / "q.tmp-other1");
    ASSERT_EQ(::chown((folder.path() / "q.tmp-other1").c_str(), 65534, 65534), 0);
    kept.insert("q.tmp-other1");
  }

  base::remove_leftovers(folder.fd(), "q.tmp-", base::EntryKind::File);

  EXPECT_EQ(folder.names(), kept);
  EXPECT_EQ(outside.names(), std::set<std::string>{"secret"});
}

// A matching unheld folder is removed with everything inside it. Links inside are unlinked
// themselves, so their targets survive.
TEST(Leftovers, AFolderGoesWithItsContentsButNotWithWhatALinkInsidePointsTo) {
  Folder folder;
  Folder outside;
  write(outside.path() / "keep");
  const auto leftover = folder.path() / "quorvane-update-AbC123";
  fs::create_directories(leftover / "inner" / "deeper");
  write(leftover / "quorvane", std::string(100'000, 'x'));
  write(leftover / "inner" / "deeper" / "part");
  fs::create_directory_symlink(outside.path(), leftover / "inner" / "out");
  fs::create_symlink(outside.path() / "keep", leftover / "keep-link");
  fs::create_directories(folder.path() / "quorvane-update-Held01");
  write(folder.path() / "quorvane-update-Held01" / "quorvane");
  // The held folder stays with its contents. The matching regular file stays because
  // EntryKind::Folder opens entries with O_DIRECTORY.
  Held held(folder.path() / "quorvane-update-Held01");
  write(folder.path() / "quorvane-update-File01");

  base::remove_leftovers(folder.fd(), "quorvane-update-", base::EntryKind::Folder);

  EXPECT_EQ(folder.names(),
            (std::set<std::string>{"quorvane-update-Held01", "quorvane-update-File01"}));
  EXPECT_TRUE(fs::exists(folder.path() / "quorvane-update-Held01" / "quorvane"));
  EXPECT_EQ(outside.names(), std::set<std::string>{"keep"});
}

// Opens a file without locking it, so the clean-up removes it. hold_temporary then reports false,
// because the path no longer names the opened file.
TEST(Leftovers, AnEntryRemovedBeforeItWasHeldIsReportedAndAHeldOneOutlivesTheCleanUp) {
  Folder folder;
  const auto early = folder.path() / "q.tmp-early1";
  write(early);
  const int early_fd = ::open(early.c_str(), O_RDONLY | O_CLOEXEC);
  // A start-up's clean-up between the writer's mkstemp and its lock.
  base::remove_leftovers(folder.fd(), "q.tmp-", base::EntryKind::File);
  EXPECT_FALSE(base::hold_temporary(early_fd, early.c_str()));
  ::close(early_fd);

  const auto late = folder.path() / "q.tmp-late01";
  write(late);
  {
    // While the lock is held the file survives a clean-up; once the descriptor closes, the next
    // clean-up removes it.
    Held held(late);
    base::remove_leftovers(folder.fd(), "q.tmp-", base::EntryKind::File);
    EXPECT_TRUE(fs::exists(late));
  }
  // Once its writer is gone (closed, or killed) it is a leftover.
  base::remove_leftovers(folder.fd(), "q.tmp-", base::EntryKind::File);
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
