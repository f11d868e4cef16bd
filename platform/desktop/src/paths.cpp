/*
 * Finds the per-user config and data folders. An absolute XDG variable wins; otherwise a fixed
 * subfolder of the home folder is used. The home folder comes from an absolute $HOME, else from
 * the user database. Relative values are ignored throughout.
 */
#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace desktop {

namespace {

bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

base::Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); is_absolute(home)) return std::string(home);
  // No usable $HOME: ask the user database, as the shell would.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r fills a caller-owned buffer. An error, a missing entry or a relative pw_dir all end
  // in failure.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      is_absolute(found->pw_dir)) {
    return std::string(found->pw_dir);
  }
  return base::fail("Could not find the home folder.");
}

base::Result<std::string> base_folder(const char* variable, std::string_view under_home) {
  if (const char* value = std::getenv(variable); is_absolute(value)) return std::string(value);
  auto home = home_folder();
  if (!home) return home;
  return *home + "/" + std::string(under_home);
}

}  // namespace

base::Result<std::string> config_base_folder() { return base_folder("XDG_CONFIG_HOME", ".config"); }

base::Result<std::string> data_base_folder() {
  return base_folder("XDG_DATA_HOME", ".local/share");
}

base::Result<std::string> app_folder(const base::Result<std::string>& base,
                                     std::string_view identifier) {
  if (!base) return base;
  // Identifiers that would name the base itself, its parent or a deeper path, such as "." or
  // "a/b", are refused, so the result is one level below base.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return base::fail("The application identifier cannot name a folder.");
  }
  return *base + "/" + std::string(identifier);
}

}  // namespace desktop
