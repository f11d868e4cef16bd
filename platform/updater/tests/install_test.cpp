// Replacing the program file in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "minisign_tool.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using updater_test::read_file;
using updater_test::write_file;

// This is a view of the string's bytes, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only file names are returned, in the directory's own order; the tests expect a single entry, so
// the order does not matter.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  return out;
}

TEST(ReplaceProgramFile, PutsTheNewBytesInPlaceWithTheProgramsPermissionsAndNoLeftovers) {
  updater_test::TempDir dir;
  const auto program = dir.path() / "quorvane";
  write_file(program, "old program");
  // The mode is set explicitly so the test can check that the replacement carries it over.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  struct stat before {};
  ASSERT_EQ(::stat(program.c_str(), &before), 0);

  ASSERT_TRUE(updater::replace_program_file(program, bytes_of("new program")));

  EXPECT_EQ(read_file(program), "new program");
  struct stat after {};
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  // A new inode shows the file was replaced rather than overwritten.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename, not rewritten in place";
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"quorvane"});
}

// The install runs as a user who cannot write the folder: root runs it as "nobody" in a child.
std::string install_without_write_access(const fs::path& folder, const fs::path& program) {
  // Root ignores folder permissions, so only other users can test this with chmod. The write bits
  // are restored afterwards so the test folder can be cleaned up.
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0555);
    auto status = updater::replace_program_file(program, bytes_of("new program"));
    ::chmod(folder.c_str(), 0755);
    return status ? "" : status.error();
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  // The child drops to another user and group and writes the error text into the pipe; an empty
  // text means success.
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    auto status = updater::replace_program_file(program, bytes_of("new program"));
    const std::string text = status ? "" : status.error();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  // Reading ends when the child exits and its end of the pipe closes.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

TEST(ReplaceProgramFile, AFolderTheUserCannotWriteFailsNamingTheFolderAndKeepsTheProgram) {
  updater_test::TempDir dir;
  const auto prefix = dir.path() / "usr" / "bin";
  fs::create_directories(prefix);
  // Readable and searchable by everyone, writable by its owner only (like /usr/bin).
  for (auto folder : {dir.path(), dir.path() / "usr", prefix}) ::chmod(folder.c_str(), 0755);
  const auto program = prefix / "quorvane";
  write_file(program, "old program");
  ::chmod(program.c_str(), 0755);

  // The exact message must name the folder that could not be written.
  EXPECT_EQ(install_without_write_access(prefix, program),
            "The folder " + prefix.string() + " is not writable.");
  EXPECT_EQ(read_file(program), "old program");
  // Nothing else may be left beside the program, such as a half-written copy.
  EXPECT_EQ(entries(prefix), std::vector<fs::path>{"quorvane"});
}

}  // namespace
