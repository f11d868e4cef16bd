#pragma once
// Test builds only: lets the test harness point the program at a loopback stand-in for the API.
// Compiled only where QUORVANE_TEST_HOOKS is defined (the quorvane-test executable), so the
// program itself never reads these variables.

#ifndef QUORVANE_TEST_HOOKS
#error "openai/test_hooks.hpp belongs to test builds only"
#endif

#include <chrono>
#include <cstdlib>
#include <string>

#include "openai/openai_client.hpp"

namespace quorvane {

// QUORVANE_TEST_OPENAI_BASE: the base address to use instead of OPENAI_API_BASE (plain HTTP is
// allowed for it); QUORVANE_TEST_OPENAI_TIMEOUT_MS: the request time-out.
inline void install_openai_override_from_environment() {
  const char* base = std::getenv("QUORVANE_TEST_OPENAI_BASE");
  if (base == nullptr || *base == '\0') return;
  OpenAiEndpoint endpoint;
  endpoint.api_base = base;
  endpoint.http.allow_plain_http = true;
  if (const char* timeout = std::getenv("QUORVANE_TEST_OPENAI_TIMEOUT_MS")) {
    endpoint.http.timeout = std::chrono::milliseconds(std::strtoll(timeout, nullptr, 10));
  }
  override_openai_endpoint_for_tests(std::move(endpoint));
}

}  // namespace quorvane
