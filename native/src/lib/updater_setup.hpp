#pragma once
// The updater service: configured from the application context, registered by setup first.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "desktop/app.hpp"

namespace quorvane {

// Registers the updater with the running application; the program file it replaces is the one
// the process-restart service starts again.
base::Status register_updater(desktop::App& app);

// The program file an update replaces: the one the process-restart service starts again.
std::filesystem::path updater_program_file(const desktop::App& app);

// Test builds only (see updater_test_hooks.hpp): a loopback endpoint, the test's own key and the
// throwaway CA of the loopback server. Still HTTPS.
struct UpdaterTestOverride {
  std::string endpoint;
  std::string public_key;
  std::string ca_file;
};
void override_updater_for_tests(UpdaterTestOverride override_values);

}  // namespace quorvane
