#pragma once
// The HTTP client of one take, bound to the OpenAI API's version-1 base address.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "http/client.hpp"

namespace quorvane {

inline constexpr std::string_view OPENAI_API_BASE = "https://api.openai.com/v1";

inline constexpr std::string_view kTranscriptionPath = "/audio/transcriptions";
inline constexpr std::string_view kRewritePath = "/responses";
inline constexpr std::string_view kSpeechPath = "/audio/speech";

// Where requests go and how the connection behaves. The defaults are the program's: the fixed
// base address, HTTPS only, the system certificate store, 75 seconds per request.
struct OpenAiEndpoint {
  std::string api_base = std::string(OPENAI_API_BASE);
  http::ClientOptions http;
};

class OpenAiClient {
 public:
  OpenAiClient(std::string api_base, http::Client http)
      : api_base_(std::move(api_base)), http_(std::move(http)) {}
  // The base followed directly by the path; nothing added or removed.
  std::string url(std::string_view path) const { return api_base_ + std::string(path); }
  const http::Client& http() const { return http_; }

 private:
  std::string api_base_;
  http::Client http_;
};

// Shared by the requests of one take; the last holder closes its connections.
using OpenAiClientHandle = std::shared_ptr<const OpenAiClient>;

// "Could not initialize networking: {e}".
std::string networking_error(std::string_view cause);

// The program's client (or, in a test build that installed one, the overriding endpoint's).
base::Result<OpenAiClientHandle> build_openai_client();
base::Result<OpenAiClientHandle> build_openai_client(OpenAiEndpoint endpoint);

// For test builds only (see openai/test_hooks.hpp): an endpoint that build_openai_client() uses
// instead of the program's. Nothing in the program itself calls this.
void override_openai_endpoint_for_tests(std::optional<OpenAiEndpoint> endpoint);

}  // namespace quorvane
