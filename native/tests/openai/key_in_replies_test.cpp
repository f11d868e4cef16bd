// A server that quotes the API key, split or escaped, in a reply of any of the three exchanges:
// neither the result nor the failure gives it back.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "client_options.hpp"
#include "loopback_server.hpp"
#include "openai/openai_exchanges.hpp"
#include "written_key.hpp"

namespace {

using namespace std::chrono_literals;
using http_test::Exchange;
using http_test::LoopbackServer;

// The fixture only holds an http_test::NoProxyEnvironment, whose lifetime spans each test body.
class KeyInReplies : public ::testing::Test {
  http_test::NoProxyEnvironment direct_;
};

TEST_F(KeyInReplies, NoExchangeGivesTheKeyBack) {
  const std::string key = "sk-proj-Zq81mKd0vT4xW2yB7nL5cR9e";
  // Joins three quotations of the key: split by a line break, percent-encoded and JSON-escaped.
  // Each reply therefore tests all three at once.
  const std::string forms = "sk-proj-Zq81\nmKd0vT4xW2yB7nL5cR9e, " +
                            quorvane::test::percent_encoded(key) + ", " +
                            quorvane::test::json_escaped(key) + ".";
  // Each form should show as "sk-", an ellipsis and the last four characters, with the commas and
  // full stop untouched.
  const std::string masked = "sk-\u2026cR9e, sk-\u2026cR9e, sk-\u2026cR9e.";
  const auto error = [](std::string message) {
    return nlohmann::json{{"error", {{"message", message}}}}.dump();
  };
  const auto rewrite = [](std::string text) {
    return nlohmann::json{{"output", {{{"content", {{{"type", "output_text"}, {"text", text}}}}}}}}
        .dump();
  };
  quorvane::AppSettings settings;
  settings.apiKey = key;
  using Call = std::function<std::string(const quorvane::OpenAiClient&)>;
  // Flattens every outcome into one string. A failure becomes "failed: " plus its error, a string
  // result is returned as is, and any other success type becomes the word "speech", so all cases
  // compare plain strings.
  const auto result = [](const auto& outcome) {
    if (!outcome) return "failed: " + outcome.error();
    // if constexpr discards the other branch at compile time, so a non-string result never has to
    // convert to std::string.
    if constexpr (std::is_same_v<std::decay_t<decltype(*outcome)>, std::string>) {
      return *outcome;
    } else {
      return std::string("speech");
    }
  };
  const Call transcribe = [&](const quorvane::OpenAiClient& client) {
    return result(quorvane::transcribe_recording(client, settings, {'R', 'I', 'F', 'F'}));
  };
  const Call rewrite_call = [&](const quorvane::OpenAiClient& client) {
    return result(quorvane::rewrite_transcript(client, settings, "push B"));
  };
  const Call speak = [&](const quorvane::OpenAiClient& client) {
    return result(quorvane::synthesize_speech(client, settings, "Push B!"));
  };
  // Speech appears only as a 401 case: its success comes back as the word "speech", which holds no
  // key to check.
  const struct {
    const char* name;
    int status;
    std::string body;
    Call call;
    std::string expected;
  } cases[] = {
      {"a transcript", 200, nlohmann::json{{"text", "key " + forms}}.dump(), transcribe,
       "key " + masked},
      {"a rewrite", 200, rewrite("Key " + forms), rewrite_call, "Key " + masked},
      {"a transcription error", 401, error("Bad key " + forms), transcribe,
       "failed: Bad key " + masked},
      {"a rewrite error", 401, error("Bad key " + forms), rewrite_call,
       "failed: Bad key " + masked},
      {"a speech error", 401, error("Bad key " + forms), speak, "failed: Bad key " + masked},
  };
  for (const auto& c : cases) {
    // A fresh server for each case replies with that case's status and body to any request; the
    // reason phrase is OK for 200 and Unauthorized otherwise.
    LoopbackServer server(
        [&](Exchange& ex) { ex.reply(c.status, c.status == 200 ? "OK" : "Unauthorized", c.body); });
    quorvane::OpenAiEndpoint endpoint;
    endpoint.api_base = server.url("/v1");
    endpoint.http = http_test::options(60s, true);
    auto client = quorvane::build_openai_client(std::move(endpoint));
    // Stops the test at the first client that fails to build, printing the error.
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(c.call(**client), c.expected) << c.name;
  }
}

}  // namespace
