#pragma once
// Keys and signatures made by the real minisign CLI, in a temporary folder of the test's own.

#include <filesystem>
#include <string>
#include <vector>

namespace updater_test {

// Runs a program with arguments (no shell) and returns its exit code; the output is discarded.
int run_program(const std::string& program, const std::vector<std::string>& arguments);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string base64(const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A key pair without a password.
class MinisignKey {
 public:
  MinisignKey(const std::filesystem::path& folder, const std::string& name);
  // The public key file's text, and as the updater's configuration holds it (base64 of it all).
  std::string public_key_file() const { return read_file(public_key_); }
  std::string public_key_base64() const { return base64(public_key_file()); }
  // The signature file's text for `file`, prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

}  // namespace updater_test
