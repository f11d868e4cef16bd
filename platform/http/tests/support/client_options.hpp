/*
 * Builds the http::ClientOptions that the tests pass to Client::create from a time-out, the
 * plain-HTTP switch and a CA file path.
 */
#pragma once

#include <chrono>
#include <string>

#include "http/client.hpp"

namespace http_test {

inline http::ClientOptions options(std::chrono::milliseconds timeout, bool allow_plain_http,
                                   std::string ca_file = {}) {
  http::ClientOptions result;
  result.timeout = timeout;
  result.allow_plain_http = allow_plain_http;
  result.ca_file = std::move(ca_file);
  return result;
}

}  // namespace http_test
