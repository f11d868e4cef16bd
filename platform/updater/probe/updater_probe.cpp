// A small program that updates itself like the application does: it says its version, checks the
// endpoint named by UPDATER_PROBE_ENDPOINT, installs what it finds over its own file and
// restarts through the process-restart service. Built once per version for the tests.
#include <cstdlib>
#include <iostream>

#include "desktop/process.hpp"
#include "updater/updater.hpp"

int main() {
  std::cout << "version " << UPDATER_PROBE_VERSION << std::endl;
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
  auto restarted = restart.restart();
  std::cout << restarted.error() << std::endl;
  return 6;
}
