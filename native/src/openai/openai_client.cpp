/*
 * Builds the shared, read-only OpenAI client. The no-argument overload copies any test override
 * under the mutex, falls back to the default endpoint, and passes it to the overload that creates
 * the HTTP client.
 */
#include "openai/openai_client.hpp"

#include <mutex>

namespace quorvane {
namespace {

std::mutex override_mutex;
std::optional<OpenAiEndpoint> endpoint_override;

}  // namespace

std::string networking_error(std::string_view cause) {
  return "Could not initialize networking: " + std::string(cause);
}

base::Result<OpenAiClientHandle> build_openai_client(OpenAiEndpoint endpoint) {
  auto http = http::Client::create(endpoint.http);
  if (!http) return base::fail(networking_error(http.error()));
  return OpenAiClientHandle(
      std::make_shared<const OpenAiClient>(std::move(endpoint.api_base), std::move(http).value()));
}

base::Result<OpenAiClientHandle> build_openai_client() {
  std::optional<OpenAiEndpoint> endpoint;
  {
    std::lock_guard lock(override_mutex);
    // Copied out under the lock, so building the client never holds it.
    endpoint = endpoint_override;
  }
  return build_openai_client(endpoint.value_or(OpenAiEndpoint{}));
}

void override_openai_endpoint_for_tests(std::optional<OpenAiEndpoint> endpoint) {
  std::lock_guard lock(override_mutex);
  endpoint_override = std::move(endpoint);
}

}  // namespace quorvane
