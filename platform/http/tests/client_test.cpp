/*
 * Runs http::Client over plain HTTP against a loopback server that records each request and
 * scripts its replies. The tests check the request line, the headers and the multipart body as
 * they were sent. They also check the lifetime of held bytes, connection reuse, redirects,
 * protocol and header refusals, and which failures fall before or after the reply head. The last
 * group covers body limits and how much memory a body takes. Each test builds its own server and
 * client.
 */
#include "http/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "client_options.hpp"
#include "loopback_server.hpp"
#include "multipart.hpp"

namespace {

using http_test::options;

using namespace std::chrono_literals;
using http_test::Exchange;
using http_test::LoopbackServer;

// A 5-second default is long enough for every exchange here; the failure tests pass a shorter one.
http::Client plain_client(std::chrono::milliseconds timeout = 5s) {
  auto client = http::Client::create(options(timeout, true));
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(client).value();
}

class HttpClient : public ::testing::Test {
  // Held for the whole test, so requests go straight to the loopback server.
  http_test::NoProxyEnvironment direct_;
};

TEST_F(HttpClient, PostsJsonWithBearerAndNoExpectHeader) {
  LoopbackServer server([](Exchange& ex) { ex.reply(201, "Created", R"({"ok":true})"); });
  const auto reply = plain_client().post_json(
      server.url("/v1/responses"), {{"Authorization", http::bearer("sk-test")}}, R"({"a":1})");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 201);
  ASSERT_TRUE(reply->body.ok());
  EXPECT_EQ(*reply->body, R"({"ok":true})");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/responses");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The empty "Expect:" header suppresses the header instead of being sent.
  EXPECT_EQ(request.header_count("Expect"), 0u);
  EXPECT_EQ(request.body, R"({"a":1})");
}

TEST_F(HttpClient, SendsAnEmptyBearerTokenAsIs) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  ASSERT_TRUE(
      plain_client().post_json(server.url("/"), {{"Authorization", http::bearer("")}}, "{}"));
  // The expected value has no trailing space, although bearer("") returns "Bearer " with one.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer");
}

TEST_F(HttpClient, SendsMultipartPartsInOrder) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  http::Form form;
  // The explicit length of 7 keeps the NUL and the 0xFF byte, so the test shows the data travels
  // byte for byte.
  const std::string binary("RIFF\0\x01\xFF", 7);
  ASSERT_TRUE(form.add_file("file", binary, "recording.wav", "audio/wav"));
  form.add_text("model", "m-1");
  form.add_text("prompt", "two words");
  const auto reply = plain_client().post_form(server.url("/upload"), {}, form);
  ASSERT_TRUE(reply.ok()) << reply.error();

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header_count("Expect"), 0u);
  const auto parts =
      http_test::parse_multipart(request.header("Content-Type").value_or(""), request.body);
  ASSERT_TRUE(parts.has_value()) << request.body;
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "file");
  EXPECT_EQ((*parts)[0].file_name, "recording.wav");
  EXPECT_EQ((*parts)[0].content_type, "audio/wav");
  EXPECT_EQ((*parts)[0].data, binary);
  EXPECT_EQ((*parts)[1].name, "model");
  // A plain field carries no content type of its own.
  EXPECT_EQ((*parts)[1].content_type, std::nullopt);
  EXPECT_EQ((*parts)[1].data, "m-1");
  EXPECT_EQ((*parts)[2].data, "two words");
}

// A file held elsewhere in pieces (empty ones, single bytes, more than curl reads at once) goes
// out byte for byte with its length announced; the form keeps it alive while it needs it.
TEST_F(HttpClient, SendsAHeldFileFromItsPieces) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  std::string expected;
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a piece sent out of
  // place or twice shows up as a mismatch.
  for (int i = 0; i < 3'000'000; ++i)
    expected.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
  std::weak_ptr<const std::string> watch;
  {
    http::Form form;
    {
      auto kept = std::make_shared<const std::string>(expected);
      watch = kept;
      const std::string_view all(*kept);
      // The pieces are 1, 0, 65,536, 1, 1,000,000, 0 and 1,934,462 bytes: 3,000,000 in all, each
      // byte exactly once. The 65,536-byte piece ends one byte past a 64 KiB boundary.
      http::HeldBytes held{
          {all.substr(0, 1), all.substr(1, 0), all.substr(1, 65'536), all.substr(65'537, 1),
           all.substr(65'538, 1'000'000), all.substr(1'065'538, 0), all.substr(1'065'538)},
          std::move(kept)};
      ASSERT_TRUE(form.add_file("file", std::move(held), "recording.wav", "audio/wav"));
    }
    form.add_text("model", "m-1");
    // The part's owner still holds the string after the inner scope has dropped `kept`.
    ASSERT_FALSE(watch.expired());
    ASSERT_TRUE(plain_client().post_form(server.url("/upload"), {}, form));
  }
  // Once the form is destroyed, neither the client nor the request holds the bytes.
  EXPECT_TRUE(watch.expired());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
  // A chunked upload would have had no Content-Length.
  EXPECT_EQ(request.header_count("Transfer-Encoding"), 0u);
  const auto parts =
      http_test::parse_multipart(request.header("Content-Type").value_or(""), request.body);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_TRUE((*parts)[0].data == expected) << (*parts)[0].data.size() << " bytes arrived";
  EXPECT_EQ((*parts)[1].data, "m-1");
}

TEST_F(HttpClient, ReusesOneConnectionForItsRequests) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  const auto client = plain_client();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.post_json(server.url("/"), {}, "{}"));
  // All three requests arrive over the first connection.
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(HttpClient, DoesNotFollowRedirects) {
  LoopbackServer server([&](Exchange& ex) {
    ex.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  });
  const auto reply = plain_client().post_json(server.url("/start"), {}, "{}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 307);
  // Only the first request was made; the Location header was not followed.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, RefusesPlainHttpUnlessAllowed) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  auto client = http::Client::create(options(5s, false));
  ASSERT_TRUE(client.ok());
  const auto reply = client->post_json(server.url("/"), {}, "{}");
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("http"), std::string::npos) << reply.error();
  // The protocol check fails before any connection, so the server sees nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, RefusesHeaderValuesThatWouldStartAnotherHeader) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  // CRLF, a lone LF and a lone CR are each refused before anything is sent.
  for (const char* value : {"Bearer a\r\nX-Injected: 1", "Bearer a\nb", "Bearer a\rb"}) {
    const auto reply = plain_client().post_json(server.url("/"), {{"Authorization", value}}, "{}");
    EXPECT_FALSE(reply.ok()) << value;
  }
  EXPECT_TRUE(server.requests().empty());
}

// Where the exchange breaks decides which step failed: before the reply head it is the send,
// after it the body read.
TEST_F(HttpClient, TellsSendFailuresFromBodyFailures) {
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    bool head_arrives;
    const char* error_contains;
  } cases[] = {
      {"head delayed past the time-out",
       [](Exchange& ex) {
         ex.wait_for(3s);
         ex.reply(200, "OK", "{}");
       },
       false, "timed out"},
      {"connection closed without a reply", [](Exchange& ex) { ex.close(); }, false, ""},
      {"head cut in the middle",
       [](Exchange& ex) {
         ex.send("HTTP/1.1 200 OK\r\nContent-Le");
         ex.close();
       },
       false, ""},
      {"body stalls after a 200 head",
       [](Exchange& ex) {
         ex.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
         ex.wait_for(3s);
       },
       true, "timed out"},
      {"body cut after a 200 head",
       [](Exchange& ex) {
         ex.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
         ex.close();
       },
       true, ""},
  };
  for (auto& c : cases) {
    LoopbackServer server(c.handler);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = plain_client(400ms).post_json(server.url("/"), {}, "{}");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // With a 400 ms time-out, finishing under 2.5 s shows the client's time-out ended the wait,
    // not the server's 3-second pause.
    EXPECT_LT(elapsed, 2500ms) << c.name;
    if (!c.head_arrives) {
      ASSERT_FALSE(reply.ok()) << c.name;
      EXPECT_NE(reply.error().find(c.error_contains), std::string::npos) << reply.error();
      EXPECT_FALSE(reply.error().empty()) << c.name;
    } else {
      ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
      EXPECT_EQ(reply->status, 200) << c.name;
      ASSERT_FALSE(reply->body.ok()) << c.name;
      EXPECT_NE(reply->body.error().find(c.error_contains), std::string::npos)
          << reply->body.error();
      EXPECT_FALSE(reply->body.error().empty()) << c.name;
    }
  }
}

// A body that passes its limit ends the read there, whatever the server announced, and the
// reply says so; the limit that applies is the one for the reply's status.
TEST_F(HttpClient, StopsReadingABodyOnceItPassesItsLimit) {
  // A limit of 100,000 bytes for a 2xx reply and 1,000 for any other.
  const http::BodyLimit limit{100'000, 1'000};
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    bool too_large;
  } cases[] = {
      {"an announced length over the limit",
       [](Exchange& ex) {
         // The announced 200,000,000 bytes are refused at the first chunk, before any of them are
         // kept.
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n",
                                      false);
       },
       true},
      {"a body without a length, read to the end of the connection",
       [](Exchange& ex) {
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false);
       },
       true},
      {"an endless chunked body",
       [](Exchange& ex) {
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      true);
       },
       true},
      {"a body of exactly the limit",
       [](Exchange& ex) { ex.reply(200, "OK", std::string(100'000, 'x')); }, false},
      {"an error body over the error limit",
       [](Exchange& ex) { ex.reply(500, "Internal Server Error", std::string(1'001, 'x')); }, true},
      {"an error body within the error limit",
       [](Exchange& ex) { ex.reply(500, "Internal Server Error", std::string(1'000, 'x')); },
       false},
  };
  for (auto& c : cases) {
    LoopbackServer server(c.handler);
    // The generous time-out means an endless body can end only through the limit.
    const auto reply = plain_client(20s).post_json(server.url("/"), {}, "{}", limit);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->too_large, c.too_large) << c.name;
    EXPECT_EQ(reply->body.ok(), !c.too_large) << c.name;
    if (c.too_large) {
      EXPECT_NE(reply->body.error().find("larger than"), std::string::npos) << reply->body.error();
    }
  }
}

// A body of its limit's size takes no more room than the limit, however it is sent; growing by
// doubling would take it to nearly twice that. The limit is just over a power of two, where
// doubling overshoots most.
TEST_F(HttpClient, ABodyIsHeldWithinItsLimit) {
  // 540,000 is just over 524,288 (2^19), so growth by doubling would come close to 1,048,576.
  constexpr std::size_t kLimit = 540'000;
  const std::string body(kLimit, 'x');
  std::string chunks;
  for (std::size_t at = 0; at < body.size(); at += 9'000) {
    const std::size_t n = std::min<std::size_t>(9'000, body.size() - at);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    // Each chunk is 9,000 bytes with a hex size line, which makes 60 chunks in all.
    chunks += size + body.substr(at, n) + "\r\n";
  }
  chunks += "0\r\n\r\n";
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"an announced length", "HTTP/1.1 200 OK\r\nContent-Length: 540000\r\n\r\n" + body},
      {"no length, read to the end of the connection",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](Exchange& ex) {
      ex.send(c.reply);
      ex.close();
    });
    const auto reply = plain_client(60s).post_json(server.url("/"), {}, "{}", {kLimit, 1'000});
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
    ASSERT_TRUE(reply->body.ok()) << c.name << ": " << reply->body.error();
    EXPECT_EQ(reply->body->size(), kLimit) << c.name;
    // Capacity, not just size, must stay within the limit for each way of sending the body.
    EXPECT_LE(reply->body->capacity(), kLimit) << c.name;
  }
}

// Only a body over its limit is "too large": a body cut short or timed out is not.
TEST_F(HttpClient, OtherBodyFailuresAreNotTooLarge) {
  LoopbackServer server([](Exchange& ex) {
    ex.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    ex.close();
  });
  // Three bytes fall far under both limits of 100, so the failure comes from the closed connection
  // alone.
  const auto reply = plain_client().post_json(server.url("/"), {}, "{}", {100, 100});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_FALSE(reply->body.ok());
  EXPECT_FALSE(reply->too_large);
}

TEST_F(HttpClient, ReportsARefusedConnectionAsASendFailure) {
  std::string url;
  {
    LoopbackServer closed([](Exchange&) {});
    // The server is destroyed at the end of the block, so nothing listens at this URL any more.
    url = closed.url("/");
  }
  const auto reply = plain_client().post_json(url, {}, "{}");
  ASSERT_FALSE(reply.ok());
  // The address comes from libcurl's error buffer, which describe prefers to the generic text.
  EXPECT_NE(reply.error().find("127.0.0.1"), std::string::npos) << reply.error();
}

}  // namespace
