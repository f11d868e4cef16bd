#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.hpp"
#include "openai/openai_exchanges.hpp"

namespace {

using namespace std::chrono_literals;

// The program's own time-out, once for real: a server that accepts the request but answers only
// after 80 seconds ends the exchange after 75 at the send step.
TEST(OpenAiDefaultTimeout, AReplyAfter80SecondsFailsAfter75) {
  http_test::NoProxyEnvironment direct;
  http_test::LoopbackServer server([](http_test::Exchange& ex) {
    if (ex.wait_for(80s)) ex.reply(200, "OK", R"({"text":"late"})");
  });
  quorvane::OpenAiEndpoint endpoint;  // the program's settings, but for plain HTTP to loopback
  endpoint.api_base = server.url("/v1");
  endpoint.http.allow_plain_http = true;
  const auto client = quorvane::build_openai_client(endpoint);
  ASSERT_TRUE(client.ok());
  quorvane::AppSettings settings;
  settings.apiKey = "sk-slow";

  const auto started = std::chrono::steady_clock::now();
  const auto text = quorvane::transcribe_recording(**client, settings, {1, 2});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(text.error().starts_with("Transcription request failed: ")) << text.error();
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
  EXPECT_GE(elapsed, 74s);
  EXPECT_LT(elapsed, 79s);
}

}  // namespace
