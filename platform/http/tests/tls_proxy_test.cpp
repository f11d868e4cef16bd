/*
 * Runs the HTTP client against a TLS loopback server with certificates from HTTP_TEST_CERT_DIR. A
 * certificate issued by the given CA file is accepted; an unknown authority, or a certificate for
 * another host, fails with a certificate error before the server records any request. With
 * https_proxy set, the client reaches the server through the CONNECT proxy. The fixture clears
 * proxy variables, and the proxy test overrides one with its own ScopedEnv.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "client_options.hpp"
#include "http/client.hpp"
#include "loopback_server.hpp"

namespace {

using http_test::options;

using namespace std::chrono_literals;
using http_test::Exchange;
using http_test::LoopbackServer;

const std::string kCertDir = HTTP_TEST_CERT_DIR;

http_test::TlsIdentity identity(const std::string& name) {
  // "loopback" maps to loopback.pem and loopback.key in the certificate directory.
  return {kCertDir + "/" + name + ".pem", kCertDir + "/" + name + ".key"};
}

void reply_ok(Exchange& ex) { ex.reply(200, "OK", R"({"secure":true})"); }

class HttpsClient : public ::testing::Test {
  // As a fixture member it clears the proxy variables before each test body and restores them
  // afterwards.
  http_test::NoProxyEnvironment direct_;
};

TEST_F(HttpsClient, TrustsACertificateSignedByTheGivenAuthority) {
  LoopbackServer server(reply_ok, identity("loopback"));
  auto client = http::Client::create(options(5s, false, kCertDir + "/ca.pem"));
  ASSERT_TRUE(client.ok());
  const auto reply = client->post_json(server.url("/v1/x"), {}, "{}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body.value(), R"({"secure":true})");
}

// Verification is on: the throwaway authority is not in the system store, and a certificate
// for another host fails even when its authority is trusted.
TEST_F(HttpsClient, RefusesUntrustedOrMismatchedCertificates) {
  struct Case {
    const char* name;
    const char* certificate;
    std::string ca_file;
  } cases[] = {
      {"unknown authority (system store)", "loopback", ""},
      {"certificate for another host", "elsewhere", kCertDir + "/ca.pem"},
  };
  for (const auto& c : cases) {
    LoopbackServer server(reply_ok, identity(c.certificate));
    auto client = http::Client::create(options(5s, false, c.ca_file));
    ASSERT_TRUE(client.ok());
    const auto reply = client->post_json(server.url("/"), {}, "{}");
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_NE(reply.error().find("certificate"), std::string::npos) << reply.error();
    // The server records a request only after a complete head, so an empty list shows the failure
    // came before any request was sent.
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST_F(HttpsClient, GoesThroughTheProxyNamedByHttpsProxy) {
  LoopbackServer server(reply_ok, identity("loopback"));
  http_test::ConnectProxy proxy;
  // Built after the fixture cleared the variables, so this setting is in force during the request
  // and is restored when the test ends.
  http_test::ScopedEnv use_proxy("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  auto client = http::Client::create(options(5s, false, kCertDir + "/ca.pem"));
  ASSERT_TRUE(client.ok());
  const auto reply = client->post_json(server.url("/v1/y"), {}, "{}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body.value(), R"({"secure":true})");
  ASSERT_EQ(proxy.targets().size(), 1u);
  // The proxy saw the server's address as the CONNECT target while the server still got the
  // original path, so the request went through the tunnel.
  EXPECT_EQ(proxy.targets()[0], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.requests().at(0).target, "/v1/y");
}

}  // namespace
