// A small program that updates itself like the application does: it says its version, checks the
// endpoint named by UPDATER_PROBE_ENDPOINT, installs what it finds over its own file and
// restarts through the process-restart service. Built once per version for the tests. It also
// says which descriptors it was started with, and leaves one open without close-on-exec before
// the restart, as libraries do.
#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "desktop/process.hpp"
#include "updater/updater.hpp"

namespace {

std::string open_descriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "unknown";
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  std::string text;
  for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
  return text;
}

}  // namespace

int main() {
  const std::string descriptors = open_descriptors();
  std::cout << "version " << UPDATER_PROBE_VERSION << std::endl;
  std::cout << "descriptors " << descriptors << std::endl;
  const char* endpoint = std::getenv("UPDATER_PROBE_ENDPOINT");
  const char* key = std::getenv("UPDATER_PROBE_PUBKEY");
  const char* ca = std::getenv("UPDATER_PROBE_CA_FILE");
  if (endpoint == nullptr || key == nullptr || ca == nullptr) return 2;

  desktop::ProcessRestart restart;
  updater::UpdaterConfig config;
  config.endpoint = endpoint;
  config.public_key = key;
  config.current_version = UPDATER_PROBE_VERSION;
  config.executable = restart.program();
  config.http.ca_file = ca;
  auto created = updater::Updater::create(config);
  if (!created) {
    std::cout << created.error() << std::endl;
    return 3;
  }
  auto found = created->check();
  if (!found) {
    std::cout << found.error() << std::endl;
    return 4;
  }
  if (!found->has_value()) {
    std::cout << "up to date" << std::endl;
    return 0;
  }
  if (auto installed = created->download_and_install(**found, {}); !installed) {
    std::cout << installed.error() << std::endl;
    return 5;
  }
  (void)::open("/dev/null", O_RDONLY);
  auto restarted = restart.restart();
  std::cout << restarted.error() << std::endl;
  return 6;
}
