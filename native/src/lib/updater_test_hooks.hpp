#pragma once
// Test builds only: points the updater at a loopback HTTPS server with a throwaway CA and the
// test's own signing key. Compiled only where QUORVANE_TEST_HOOKS is defined (quorvane-test).

#ifndef QUORVANE_TEST_HOOKS
#error "lib/updater_test_hooks.hpp belongs to test builds only"
#endif

#include <cstdlib>

#include "lib/updater_setup.hpp"

namespace quorvane {

// QUORVANE_TEST_UPDATER_ENDPOINT, QUORVANE_TEST_UPDATER_PUBKEY (base64 of the public key file),
// QUORVANE_TEST_UPDATER_CA_FILE. Without an endpoint the test program checks a loopback port where
// nothing listens, so that no test reaches out to the real file host.
inline void install_updater_override_from_environment() {
  const char* endpoint = std::getenv("QUORVANE_TEST_UPDATER_ENDPOINT");
  UpdaterTestOverride values;
  values.endpoint = endpoint != nullptr && *endpoint != '\0'
                        ? endpoint
                        : "https://127.0.0.1:9/updates/latest.json";
  if (const char* key = std::getenv("QUORVANE_TEST_UPDATER_PUBKEY")) values.public_key = key;
  if (const char* ca = std::getenv("QUORVANE_TEST_UPDATER_CA_FILE")) values.ca_file = ca;
  override_updater_for_tests(std::move(values));
}

}  // namespace quorvane
