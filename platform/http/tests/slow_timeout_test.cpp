#include <gtest/gtest.h>

#include <chrono>

#include "client_options.hpp"
#include "http/client.hpp"
#include "loopback_server.hpp"

namespace {

using http_test::options;

using namespace std::chrono_literals;

// A server that accepts the request but answers only after 80 seconds: the default limit of 75
// seconds ends the exchange at the send step.
TEST(HttpDefaultTimeout, EndsARequestWhoseHeadTakesLongerThan75Seconds) {
  http_test::NoProxyEnvironment direct;
  http_test::LoopbackServer server([](http_test::Exchange& ex) {
    if (ex.wait_for(80s)) ex.reply(200, "OK", "{}");
  });
  auto client = http::Client::create(options(http::kDefaultTimeout, true));
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client->options().timeout, 75s);
  const auto started = std::chrono::steady_clock::now();
  const auto reply = client->post_json(server.url("/"), {}, "{}");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("timed out"), std::string::npos) << reply.error();
  EXPECT_GE(elapsed, 74s);
  EXPECT_LT(elapsed, 79s);
}

}  // namespace
