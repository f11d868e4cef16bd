/*
 * Configures and registers the updater plugin from the context's "updater" service entry, applying
 * a test override when one was set. The program file the updater replaces is the process-restart
 * service's program, or /proc/self/exe when there is none.
 */
#include "lib/updater_setup.hpp"

#include <memory>

#include "desktop/process.hpp"
#include "updater/plugin.hpp"

namespace quorvane {
namespace {

// Empty until override_updater_for_tests is called; register_updater reads it, so an override only
// counts if it is set before registration.
std::optional<UpdaterTestOverride>& test_override() {
  static std::optional<UpdaterTestOverride> value;
  return value;
}

}  // namespace

void override_updater_for_tests(UpdaterTestOverride override_values) {
  test_override() = std::move(override_values);
}

std::filesystem::path updater_program_file(const desktop::App& app) {
  if (auto restart = app.plugin<desktop::ProcessRestart>();
      restart && !restart->program().empty()) {
    return restart->program();
  }
  return "/proc/self/exe";
}

base::Status register_updater(desktop::App& app) {
  const auto& service = app.context().service_config;
  const auto found = service.find("updater");
  // The entry needs a non-empty "endpoints" array whose first element is a string, and a string
  // "pubkey"; only that first endpoint is used.
  if (found == service.end() || !found->contains("endpoints") || !found->contains("pubkey") ||
      !(*found)["endpoints"].is_array() || (*found)["endpoints"].empty() ||
      !(*found)["endpoints"][0].is_string() || !(*found)["pubkey"].is_string()) {
    return base::fail("The updater has no configuration.");
  }
  updater::UpdaterConfig config;
  config.endpoint = (*found)["endpoints"][0].get<std::string>();
  config.public_key = (*found)["pubkey"].get<std::string>();
  config.current_version = app.context().version;
  config.executable = updater_program_file(app);
  if (const auto& values = test_override()) {
    if (!values->endpoint.empty()) config.endpoint = values->endpoint;
    if (!values->public_key.empty()) config.public_key = values->public_key;
    // An empty endpoint or key in the override keeps the configured value, but the CA file is
    // always taken, even when empty.
    config.http.ca_file = values->ca_file;
  }
  return app.register_plugin(std::make_shared<updater::UpdaterPlugin>(std::move(config)));
}

}  // namespace quorvane
