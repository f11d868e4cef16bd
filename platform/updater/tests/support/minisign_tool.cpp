/*
 * Test helpers that run the minisign command-line tool to make real key pairs and signatures, plus
 * file, base64 and temporary-folder utilities. MinisignKey generates its pair into a folder when
 * constructed and later signs files with the secret key, reading back the .minisig file that
 * minisign writes beside the signed file. TempDir creates a unique folder and deletes it with
 * everything inside when destroyed, so keys and packages made there go with it. run_program is the
 * one route to the external tool, and its callers turn any non-zero result into an exception.
 */
#include "minisign_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace updater_test {

// Runs program, looked up on PATH, with argv[0] set to its name, stdin and stdout on /dev/null and
// stderr inherited. Returns its exit code, or -1 if it could not be spawned or did not exit
// normally. The argv pointers point into strings that outlive the call.
int run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin at end-of-file, the tool cannot wait for typed input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // waitpid is retried while it fails, for example when a signal interrupts it, until the child's
  // status has been collected.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Standard base64 with "=" padding: every 3 bytes become 4 characters. A last single byte becomes
// 2 characters plus "==", and a last pair becomes 3 plus "=", e.g. "ab" gives "YWI=".
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const auto n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder with owner-only
  // permissions.
  std::string pattern = (std::filesystem::temp_directory_path() / "updater-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Every error is ignored, so the destructor never throws, even if the folder is already gone.
TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away from a folder inside.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// -G generates a pair, -f overwrites existing files and -W stores the secret key without a
// password, so signing needs no prompt.
MinisignKey::MinisignKey(const std::filesystem::path& folder, const std::string& name)
    : public_key_(folder / (name + ".pub")), secret_key_(folder / (name + ".key")) {
  if (run_program("minisign", {"-G", "-f", "-W", "-p", public_key_.string(), "-s",
                               secret_key_.string()}) != 0) {
    throw std::runtime_error("minisign could not make a key pair");
  }
}

// -x writes the signature to file plus ".minisig" and -t sets the trusted comment. Each call on
// the same file overwrites the previous signature.
std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  const auto signature = file.string() + ".minisig";
  std::vector<std::string> arguments{"-S",      "-s",          secret_key_.string(),
                                     "-m",      file.string(), "-x",
                                     signature, "-t",          trusted_comment};
  if (legacy) arguments.push_back("-l");
  if (run_program("minisign", arguments) != 0) throw std::runtime_error("minisign could not sign");
  return read_file(signature);
}

}  // namespace updater_test
