// The three exchanges against a loopback server standing in for the API.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/utf8.hpp"
#include "client_options.hpp"
#include "loopback_server.hpp"
#include "multipart.hpp"
#include "openai/openai_exchanges.hpp"
#include "openai/openai_replies.hpp"
#include "openai/openai_requests.hpp"

namespace {

using namespace std::chrono_literals;
using http_test::Exchange;
using http_test::LoopbackServer;
using quorvane::AppSettings;

// The key the settings carry: it must reach the Authorization header and must never appear in an
// error text.
constexpr const char* kKey = "sk-test-4f9a";

// The key is padded with a space and a tab in front and a newline behind, yet requests carry the
// bare key, so it is trimmed before use. The model name keeps its spaces all the way into the
// request.
AppSettings test_settings() {
  AppSettings s;
  s.apiKey = std::string(" \t") + kKey + "\n";
  s.gameName = "Valorant";
  s.transcriptionModel = " whisper-x ";
  return s;
}

// Points a client at the loopback server's plain-HTTP /v1 base, using the http_test options with
// the given time-out. A failed build is recorded as a test failure before the handle is returned.
quorvane::OpenAiClientHandle client_for(const LoopbackServer& server,
                                        std::chrono::milliseconds timeout = 5s) {
  quorvane::OpenAiEndpoint endpoint;
  endpoint.api_base = server.url("/v1");
  endpoint.http = http_test::options(timeout, true);
  auto client = quorvane::build_openai_client(std::move(endpoint));
  EXPECT_TRUE(client.ok());
  return *client;
}

// Builds the reply shape the rewrite reads: an output array whose first entry has a content array
// holding one output_text item with the given text.
std::string json_reply_text(std::string_view text) {
  return nlohmann::json{{"output", {{{"content", {{{"type", "output_text"}, {"text", text}}}}}}}}
      .dump();
}

// The member lives for the whole test, so every test in this fixture runs inside a
// NoProxyEnvironment.
class OpenAiExchanges : public ::testing::Test {
  http_test::NoProxyEnvironment direct_;
};

TEST_F(OpenAiExchanges, TranscriptionSendsTheRecordingAsMultipart) {
  LoopbackServer server(
      [](Exchange& ex) { ex.reply(200, "OK", R"({"text":"  push B now \n","language":"en"})"); });
  // The recording holds a zero byte, 0xFF and a CR LF pair, so the file part must reach the server
  // byte for byte.
  const std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0xFF, 0x10, '\r', '\n'};
  const auto text = quorvane::transcribe_recording(*client_for(server), test_settings(), wav);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "push B now");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/audio/transcriptions");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header_count("Authorization"), 1u);
  // With no Expect header, the body goes out in the same request without waiting for a 100
  // Continue.
  EXPECT_EQ(request.header_count("Expect"), 0u);
  const auto parts =
      http_test::parse_multipart(request.header("Content-Type").value_or(""), request.body);
  ASSERT_TRUE(parts.has_value()) << request.body;
  // Exactly four parts, in this order: the file with its name and type, then model, prompt and
  // response_format as plain fields.
  ASSERT_EQ(parts->size(), 4u);
  const struct {
    const char* name;
    std::optional<std::string> file_name, content_type;
    std::string data;
  } expected[] = {
      {"file", "recording.wav", "audio/wav", std::string(wav.begin(), wav.end())},
      {"model", std::nullopt, std::nullopt, " whisper-x "},
      {"prompt", std::nullopt, std::nullopt,
       "A gamer playing Valorant and speaking casual English, which may include game terminology "
       "or profanity."},
      {"response_format", std::nullopt, std::nullopt, "json"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*parts)[i].name, expected[i].name);
    EXPECT_EQ((*parts)[i].file_name, expected[i].file_name) << expected[i].name;
    EXPECT_EQ((*parts)[i].content_type, expected[i].content_type) << expected[i].name;
    EXPECT_EQ((*parts)[i].data, expected[i].data) << expected[i].name;
  }
}

TEST_F(OpenAiExchanges, RewriteSendsTheJsonBodyAndTrimsTheReply) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", json_reply_text("  nice try  ")); });
  const AppSettings settings = test_settings();
  const auto text = quorvane::rewrite_transcript(*client_for(server), settings, "you noob");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "nice try");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/responses");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The bytes on the wire equal what the request builders serialize for the same settings and
  // text, so the exchange adds and drops nothing.
  EXPECT_EQ(request.body,
            quorvane::request_body_text(quorvane::rewrite_request_body(settings, "you noob")));
}

TEST_F(OpenAiExchanges, SpeechSendsTheJsonBodyAndDecodesPcm) {
  LoopbackServer server([](Exchange& ex) {
    // Six bytes make three 16-bit samples, and the content type the server names is ignored.
    ex.reply(200, "OK", std::string("\x00\x80\xFF\x7F\x00\x00", 6), "audio/whatever");
  });
  AppSettings settings = test_settings();
  settings.vibe = "pirate";
  const auto audio = quorvane::synthesize_speech(*client_for(server), settings, "nice try");
  ASSERT_TRUE(audio.ok()) << audio.error();
  // The samples come back as floats, mono, at 24000 Hz.
  EXPECT_EQ(audio->samples, (std::vector<float>{-1.0f, 1.0f, 0.0f}));
  EXPECT_EQ(audio->sample_rate, 24000u);
  EXPECT_EQ(audio->channels, 1u);

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/v1/audio/speech");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body,
            quorvane::request_body_text(quorvane::speech_request_body(settings, "nice try")));
}

// One client runs all three requests, and the server sees a single connection, so the client keeps
// it open between requests.
TEST_F(OpenAiExchanges, OneClientServesTheRequestsOfATakeOverOneConnection) {
  LoopbackServer server([](Exchange& ex) {
    if (ex.request().target == "/v1/audio/transcriptions") {
      ex.reply(200, "OK", R"({"text":"hi"})");
    } else if (ex.request().target == "/v1/responses") {
      ex.reply(200, "OK", json_reply_text("hello"));
    } else {
      // Four zero bytes have an even length, so the speech reply decodes as two silent samples.
      ex.reply(200, "OK", std::string(4, '\0'));
    }
  });
  const auto client = client_for(server);
  const AppSettings s = test_settings();
  ASSERT_TRUE(quorvane::transcribe_recording(*client, s, {1, 2}).ok());
  ASSERT_TRUE(quorvane::rewrite_transcript(*client, s, "hi").ok());
  ASSERT_TRUE(quorvane::synthesize_speech(*client, s, "hello").ok());
  EXPECT_EQ(server.connections(), 1u);
}

enum class Kind { Transcription, Rewrite, Speech };

// Runs one exchange and gives its error ("" on success).
std::string failure_of(Kind kind, const quorvane::OpenAiClient& client, const AppSettings& s) {
  switch (kind) {
    case Kind::Transcription: {
      auto r = quorvane::transcribe_recording(client, s, {1, 2, 3, 4});
      return r.ok() ? "" : r.error();
    }
    case Kind::Rewrite: {
      auto r = quorvane::rewrite_transcript(client, s, "hello");
      return r.ok() ? "" : r.error();
    }
    case Kind::Speech: {
      auto r = quorvane::synthesize_speech(client, s, "hello");
      return r.ok() ? "" : r.error();
    }
  }
  return "";
}

const char* name_of(Kind kind) {
  return kind == Kind::Transcription ? "transcription"
                                     : (kind == Kind::Rewrite ? "rewrite" : "speech");
}

struct Expect {
  std::string prefix;         // the message starts with this ...
  std::string contains = "";  // ... and holds this
  bool exact = false;         // the whole message is `prefix`
};

// One server behaviour together with the failure each of the three exchanges is expected to report
// for it.
struct Scenario {
  const char* name;
  std::function<void(Exchange&)> handler;
  Expect transcription, rewrite, speech;
};

const Expect& expected_for(const Scenario& scenario, Kind kind) {
  return kind == Kind::Transcription ? scenario.transcription
                                     : (kind == Kind::Rewrite ? scenario.rewrite : scenario.speech);
}

// exact("") stands for success, since failure_of gives "" when the exchange succeeds.
Expect exact(std::string text) { return Expect{std::move(text), "", true}; }

// Any body of even length is speech to the client; an odd one is refused.
Expect speech_of(const std::string& body) {
  // For example, {"output":[]} is 13 bytes long, an odd length, so the speech decoder refuses it.
  return exact(body.size() % 2 == 0
                   ? ""
                   : "Could not decode generated speech: PCM byte length is not divisible by two.");
}

// Sends the head and the start of a body as two writes, so the client gets a valid head followed
// by less body than it announced.
void head_then(Exchange& ex, std::string_view head, std::string_view body) {
  ex.send(head);
  ex.send(body);
}

TEST_F(OpenAiExchanges, EveryFailureBecomesItsSentence) {
  // Time-outs before any reply arrives: each message starts with its exchange's "request failed"
  // prefix and mentions "timed out".
  const Expect send_timeout_t{"Transcription request failed: ", "timed out"};
  const Expect send_timeout_r{"Translation request failed: ", "timed out"};
  const Expect send_timeout_s{"Speech request failed: ", "timed out"};
  // A body that ends early only has to begin with the read prefix of its exchange and add a cause
  // after it.
  const Expect cut_t{"Could not read the transcription response: "};
  const Expect cut_r{"Could not read the translation response: "};
  const Expect cut_s{"Could not read generated speech: "};
  const Expect stall_t{"Could not read the transcription response: ", "timed out"};
  const Expect stall_r{"Could not read the translation response: ", "timed out"};
  const Expect stall_s{"Could not read generated speech: ", "timed out"};
  const Expect decode_t{
      "Could not read the transcription response: error decoding response body: "};
  const Expect decode_r{"Could not read the translation response: error decoding response body: "};
  // The rewrite's sentence when the reply is readable but holds no usable text.
  const Expect no_text{"OpenAI returned no translated text.", "", true};

  // Some bodies below are both bad text replies and valid speech. "<html>" is six bytes long, so
  // speech accepts it. {"text":"a","text":"b"} is refused by the transcription decoder because the
  // key repeats, and at 23 bytes it is odd for speech. An empty body fails the rewrite's decoding
  // and gives speech no samples. The single byte "7" is odd for speech.
  const Scenario scenarios[] = {
      {"reply head later than the time-out",
       [](Exchange& ex) {
         // The head goes out only after the 3 s wait, far past the 400 ms time-out the loop gives
         // the client.
         if (ex.wait_for(3s)) ex.reply(200, "OK", "{}");
       },
       send_timeout_t, send_timeout_r, send_timeout_s},
      {"connection closed before any reply", [](Exchange& ex) { ex.close(); },
       Expect{"Transcription request failed: "}, Expect{"Translation request failed: "},
       Expect{"Speech request failed: "}},
      {"body cut after a 200 head",
       [](Exchange& ex) {
         // Announces 100 bytes but sends four and then closes, so reading fails before the body is
         // complete.
         head_then(ex, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"te");
         ex.close();
       },
       cut_t, cut_r, cut_s},
      {"body stalls after a 200 head",
       [](Exchange& ex) {
         head_then(ex, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"te");
         // Leaves the connection open with the body unfinished, so only the client's time-out ends
         // the read.
         ex.wait_for(3s);
       },
       stall_t, stall_r, stall_s},
      {"401 with an error message",
       [](Exchange& ex) {
         // A message inside the error reply is shown as it stands, for all three exchanges.
         ex.reply(401, "Unauthorized", R"({"error":{"message":"Incorrect API key provided."}})");
       },
       exact("Incorrect API key provided."), exact("Incorrect API key provided."),
       exact("Incorrect API key provided.")},
      {"401 without a body", [](Exchange& ex) { ex.reply(401, "Unauthorized", ""); },
       exact("OpenAI rejected the API key."), exact("OpenAI rejected the API key."),
       exact("OpenAI rejected the API key.")},
      {"429 without a message", [](Exchange& ex) { ex.reply(429, "Too Many", "{}"); },
       exact("OpenAI rate-limited the request or the account has insufficient quota."),
       exact("OpenAI rate-limited the request or the account has insufficient quota."),
       exact("OpenAI rate-limited the request or the account has insufficient quota.")},
      {"500 with an HTML body",
       [](Exchange& ex) { ex.reply(500, "Oops", "<html>broken</html>", "text/html"); },
       exact("OpenAI returned 500 Internal Server Error."),
       exact("OpenAI returned 500 Internal Server Error."),
       exact("OpenAI returned 500 Internal Server Error.")},
      {"redirect, not followed",
       [](Exchange& ex) {
         // A 308 with a Location header: the client reports the status and does not follow it.
         ex.send(
             "HTTP/1.1 308 Permanent Redirect\r\nLocation: http://127.0.0.1:1/\r\n"
             "Content-Length: 0\r\n\r\n");
       },
       exact("OpenAI returned 308 Permanent Redirect."),
       exact("OpenAI returned 308 Permanent Redirect."),
       exact("OpenAI returned 308 Permanent Redirect.")},
      {"error status whose body stalls",
       [](Exchange& ex) {
         // An error status is reported from its status line alone, even though its body never
         // arrives.
         head_then(ex, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\n", "{");
         ex.wait_for(3s);
       },
       exact("OpenAI returned 503 Service Unavailable."),
       exact("OpenAI returned 503 Service Unavailable."),
       exact("OpenAI returned 503 Service Unavailable.")},
      {"200 with a body that is not JSON", [](Exchange& ex) { ex.reply(200, "OK", "<html>"); },
       decode_t, decode_r, exact("")},
      {"200 with JSON of another shape",
       [](Exchange& ex) { ex.reply(200, "OK", R"({"output":[]})"); }, decode_t, no_text,
       speech_of(R"({"output":[]})")},
      {"200 with a repeated text",
       [](Exchange& ex) { ex.reply(200, "OK", R"({"text":"a","text":"b"})"); }, decode_t, no_text,
       exact("Could not decode generated speech: PCM byte length is not divisible by two.")},
      {"200 with white space only",
       [](Exchange& ex) { ex.reply(200, "OK", json_reply_text(" \n ")); }, decode_t, no_text,
       speech_of(json_reply_text(" \n "))},
      {"200 with an empty body", [](Exchange& ex) { ex.reply(200, "OK", ""); }, decode_t, decode_r,
       exact("Could not decode generated speech: OpenAI returned no audio samples.")},
      {"200 with one byte", [](Exchange& ex) { ex.reply(200, "OK", "7"); }, decode_t, no_text,
       exact("Could not decode generated speech: PCM byte length is not divisible by two.")},
  };

  // Every scenario and exchange gets a fresh server and a client with a 400 ms time-out, so no
  // state carries over between runs.
  for (const auto& scenario : scenarios) {
    for (Kind kind : {Kind::Transcription, Kind::Rewrite, Kind::Speech}) {
      const Expect& expect = expected_for(scenario, kind);
      LoopbackServer server(scenario.handler);
      const auto started = std::chrono::steady_clock::now();
      const std::string error = failure_of(kind, *client_for(server, 400ms), test_settings());
      const auto elapsed = std::chrono::steady_clock::now() - started;
      const std::string where = std::string(scenario.name) + " / " + name_of(kind) + ": " + error;
      // Handlers that wait 3 s must not hold the client: it has to give up on its own time-out,
      // well within 2.5 s.
      EXPECT_LT(elapsed, 2500ms) << where;
      if (expect.exact) {
        EXPECT_EQ(error, expect.prefix) << where;
      } else {
        EXPECT_TRUE(error.starts_with(expect.prefix)) << where;
        EXPECT_NE(error.find(expect.contains), std::string::npos) << where;
        // A bare prefix is not enough: some cause must follow it.
        EXPECT_GT(error.size(), expect.prefix.size()) << where;
      }
      // No error text, whatever its cause, may contain the key.
      EXPECT_EQ(error.find(kKey), std::string::npos) << where;
    }
  }
}

// JSON whose text field is that many 'a' characters, for probing the transcript length limit.
std::string transcription_of(std::size_t characters) {
  return nlohmann::json{{"text", std::string(characters, 'a')}}.dump();
}

// Each reply is read up to its limit and no further; the sentence names the reply.
TEST_F(OpenAiExchanges, EachReplyStopsAtItsLimit) {
  // The readers stop at 1 MiB for text replies and at five minutes for speech, and each sentence
  // names the reply it was reading.
  const Expect text_too_large_t =
      exact("Could not read the transcription response: the response is larger than 1 MiB.");
  const Expect text_too_large_r =
      exact("Could not read the translation response: the response is larger than 1 MiB.");
  const Expect speech_too_long =
      exact("Could not read generated speech: the audio is longer than 5 minutes.");
  const Expect no_text = exact("OpenAI returned no translated text.");
  // 5 * 60 * 24000 * 2 = 14,400,000 bytes: 300 seconds of mono samples at 24000 per second, two
  // bytes each. This is the most speech accepted, so the scenario using it succeeds.
  const std::string five_minutes(5 * 60 * 24'000 * 2, '\0');
  // 40,001 characters is one past the transcript limit, and 40,000 is exactly at it.
  const std::string long_transcript = transcription_of(40'001);
  const std::string longest_transcript = transcription_of(40'000);
  const std::string long_rewrite = json_reply_text(std::string(40'001, 'b'));
  const std::string longest_rewrite = json_reply_text(std::string(40'000, 'b'));

  const Scenario scenarios[] = {
      {"speech announced longer than five minutes",
       [](Exchange& ex) {
         // Announces 200,000,000 bytes and keeps sending, so only the readers' own limits end the
         // read.
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n");
       },
       text_too_large_t, text_too_large_r, speech_too_long},
      {"speech without a length, to the end of the connection",
       [](Exchange& ex) {
         // No length is given, so the body runs until the connection closes, which it never does
         // on its own.
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
       },
       text_too_large_t, text_too_large_r, speech_too_long},
      {"endless chunked speech",
       [](Exchange& ex) {
         // The last argument makes the endless body chunked.
         http_test::send_endless_body(ex, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      true);
       },
       text_too_large_t, text_too_large_r, speech_too_long},
      {"exactly five minutes of speech",
       [&](Exchange& ex) { ex.reply(200, "OK", five_minutes, "audio/pcm"); }, text_too_large_t,
       text_too_large_r, exact("")},
      {"an error reply larger than 64 KiB",
       [](Exchange& ex) {
         // An error reply over 64 KiB is reported with its status and the size limit, under the
         // send prefix of each exchange.
         http_test::send_endless_body(
             ex, "HTTP/1.1 400 Bad Request\r\nContent-Length: 20000000\r\n\r\n");
       },
       exact("Transcription request failed: OpenAI returned 400 Bad Request with an error reply "
             "larger than 64 KiB."),
       exact("Translation request failed: OpenAI returned 400 Bad Request with an error reply "
             "larger than 64 KiB."),
       exact("Speech request failed: OpenAI returned 400 Bad Request with an error reply larger "
             "than 64 KiB.")},
      {"a transcript of 40,001 characters",
       [&](Exchange& ex) { ex.reply(200, "OK", long_transcript); },
       exact("Could not read the transcription response: the transcript is longer than 40,000 "
             "characters."),
       no_text, speech_of(long_transcript)},
      {"a transcript of 40,000 characters",
       [&](Exchange& ex) { ex.reply(200, "OK", longest_transcript); }, exact(""), no_text,
       speech_of(longest_transcript)},
      {"a rewrite of 40,001 characters", [&](Exchange& ex) { ex.reply(200, "OK", long_rewrite); },
       Expect{"Could not read the transcription response: error decoding response body: "},
       exact("Could not read the translation response: the rewrite is longer than 40,000 "
             "characters."),
       speech_of(long_rewrite)},
      {"a rewrite of 40,000 characters",
       [&](Exchange& ex) { ex.reply(200, "OK", longest_rewrite); },
       Expect{"Could not read the transcription response: error decoding response body: "},
       exact(""), speech_of(longest_rewrite)},
  };
  // A 30 s time-out leaves the size limits as the only thing that can end these reads.
  for (const auto& scenario : scenarios) {
    for (Kind kind : {Kind::Transcription, Kind::Rewrite, Kind::Speech}) {
      const Expect& expect = expected_for(scenario, kind);
      LoopbackServer server(scenario.handler);
      const std::string error = failure_of(kind, *client_for(server, 30s), test_settings());
      const std::string where = std::string(scenario.name) + " / " + name_of(kind) + ": " + error;
      if (expect.exact) {
        EXPECT_EQ(error, expect.prefix) << where;
      } else {
        // Cases that are not exact only have their prefix checked.
        EXPECT_TRUE(error.starts_with(expect.prefix)) << where;
      }
    }
  }
}

// A server that quotes the key back, in an error message or in a body the reader refuses, never
// gets it shown; a message too long for a notice is cut.
TEST_F(OpenAiExchanges, FailureTextsNeverShowTheKeyAndAreCut) {
  // A key used only in this test. Its masked form keeps "sk-", an ellipsis and its last four
  // characters.
  const std::string key = "sk-proj-Zq81mKd0vT4xW2yB7nL5cR9e";
  const std::string masked = "sk-\u2026cR9e";
  // Builds a handler that replies 401 with the given text as error.message.
  const auto error_reply = [](std::string message) {
    return [message](Exchange& ex) {
      ex.reply(401, "Unauthorized", nlohmann::json{{"error", {{"message", message}}}}.dump());
    };
  };
  // In the cut case, the 295 'a's followed by the masked start "sk-…c" make exactly 300
  // characters, and one ellipsis follows. So the key is masked before the message is cut to 300
  // characters, just as the long message keeps 300 'm's.
  const struct {
    const char* name;
    std::function<void(Exchange&)> handler;
    std::string shown;  // what the error holds in place of the key (empty: the whole error)
  } cases[] = {
      {"the key echoed twice",
       error_reply("Incorrect API key provided: " + key + ". Header: Bearer " + key + "."),
       "Incorrect API key provided: " + masked + ". Header: Bearer " + masked + "."},
      {"the key across the cut", error_reply(std::string(295, 'a') + key),
       std::string(295, 'a') + "sk-\u2026c\u2026"},
      {"a long message", error_reply(std::string(10'000, 'm')), std::string(300, 'm') + "\u2026"},
      {"the key in a body the reader quotes",
       [key](Exchange& ex) { ex.reply(200, "OK", "{\"text\":\"" + key); }, ""},
  };
  AppSettings s = test_settings();
  // The key is padded with spaces, and trimming means the bare key is what the server can echo
  // back.
  s.apiKey = " " + key + " ";
  for (const auto& c : cases) {
    // Only the two text exchanges are run here.
    for (Kind kind : {Kind::Transcription, Kind::Rewrite}) {
      LoopbackServer server(c.handler);
      const std::string error = failure_of(kind, *client_for(server), s);
      const std::string where = std::string(c.name) + " / " + name_of(kind) + ": " + error;
      EXPECT_FALSE(error.empty()) << where;
      // Not even the key's first eight characters may appear, so neither the whole key nor a long
      // piece of it is shown.
      EXPECT_EQ(error.find(key.substr(0, 8)), std::string::npos) << where;
      if (!c.shown.empty()) {
        EXPECT_EQ(error, c.shown) << where;
      }
    }
  }
}

// Bytes that are not UTF-8 in a reply the parser refuses come back in its message; the
// failure must be clean text where it is read, not only later where it is shown.
TEST_F(OpenAiExchanges, ReplyBytesThatAreNotUtf8NeverReachAFailureText) {
  // Each body holds bytes that are not valid UTF-8. The parser refuses it, and the error that
  // quotes it must still be valid UTF-8.
  for (const char* body : {"{\"output\": \xC3\x28\xFF broken", "\xFE\xFF", "{\"text\":\"\xFF\"}"}) {
    for (Kind kind : {Kind::Transcription, Kind::Rewrite}) {
      LoopbackServer server([&](Exchange& ex) { ex.reply(200, "OK", body); });
      const std::string error = failure_of(kind, *client_for(server), test_settings());
      EXPECT_TRUE(error.find("error decoding response body: ") != std::string::npos) << error;
      EXPECT_TRUE(base::is_valid_utf8(error)) << error;
    }
  }
}

TEST_F(OpenAiExchanges, ARefusedConnectionIsASendFailure) {
  std::string base;
  {
    // The server is destroyed as soon as its URL is taken, so the client sends to an address with
    // nothing behind it.
    LoopbackServer gone([](Exchange&) {});
    base = gone.url("/v1");
  }
  quorvane::OpenAiEndpoint endpoint;
  endpoint.api_base = base;
  endpoint.http = http_test::options(2s, true);
  const auto client = quorvane::build_openai_client(endpoint);
  ASSERT_TRUE(client.ok());
  const std::pair<Kind, const char*> cases[] = {
      {Kind::Transcription, "Transcription request failed: "},
      {Kind::Rewrite, "Translation request failed: "},
      {Kind::Speech, "Speech request failed: "}};
  for (const auto& [kind, prefix] : cases) {
    const std::string error = failure_of(kind, **client, test_settings());
    EXPECT_TRUE(error.starts_with(prefix)) << error;
    // A cause must follow the prefix.
    EXPECT_GT(error.size(), std::string_view(prefix).size()) << error;
  }
}

// A line break in the key would start a header of the sender's choosing; nothing is sent.
TEST_F(OpenAiExchanges, AKeyWithControlCharactersIsRefusedBeforeSending) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", R"({"text":"x"})"); });
  const auto client = client_for(server);
  // CR LF, LF, DEL and tab all sit inside the key, so trimming leaves them in place, unlike the
  // padding in test_settings.
  for (const char* key : {"sk-a\r\nX-Injected: 1", "sk-a\nb", "sk-\x7f", "sk-a\tb"}) {
    AppSettings s = test_settings();
    s.apiKey = key;
    const std::pair<Kind, const char*> cases[] = {
        {Kind::Transcription, "Transcription request failed: "},
        {Kind::Rewrite, "Translation request failed: "},
        {Kind::Speech, "Speech request failed: "}};
    for (const auto& [kind, prefix] : cases) {
      const std::string error = failure_of(kind, *client, s);
      // Each exchange refuses with the same sentence after its own prefix.
      EXPECT_EQ(error, std::string(prefix) + "the API key contains control characters");
    }
  }
  // The server received nothing for any of the keys.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAiExchanges, AnEmptyKeyIsStillSentAsBearer) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", R"({"text":"x"})"); });
  AppSettings s = test_settings();
  // A key of spaces only trims to empty, and the request is still sent.
  s.apiKey = "   ";
  ASSERT_TRUE(quorvane::transcribe_recording(*client_for(server), s, {1}).ok());
  // The header reads just "Bearer", with no key after it.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer");
}

TEST_F(OpenAiExchanges, TheProgramsClientSpeaksOnlyHttpsToTheFixedBase) {
  // networking_error puts its prefix in front of the cause it is given.
  EXPECT_EQ(quorvane::networking_error("no handle"), "Could not initialize networking: no handle");
  EXPECT_EQ(quorvane::OPENAI_API_BASE.substr(0, 8), "https://");
  EXPECT_FALSE(quorvane::OPENAI_API_BASE.ends_with("/"));
  EXPECT_TRUE(quorvane::OPENAI_API_BASE.ends_with("/v1"));
  const auto client = quorvane::build_openai_client();
  ASSERT_TRUE(client.ok());
  EXPECT_EQ((*client)->url("/responses"), std::string(quorvane::OPENAI_API_BASE) + "/responses");
  // The program's client has a 75 s time-out, refuses plain HTTP and names no CA file of its own.
  EXPECT_EQ((*client)->http().options().timeout, 75s);
  EXPECT_FALSE((*client)->http().options().allow_plain_http);
  EXPECT_TRUE((*client)->http().options().ca_file.empty());

  // The same settings against a plain-HTTP address are refused without a request.
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", "{}"); });
  // endpoint.http is left at its defaults, which the test shows refuse plain HTTP, so the rewrite
  // fails before any request is made.
  quorvane::OpenAiEndpoint endpoint;
  endpoint.api_base = server.url("/v1");
  const auto strict = quorvane::build_openai_client(endpoint);
  ASSERT_TRUE(strict.ok());
  const std::string error = failure_of(Kind::Rewrite, **strict, test_settings());
  EXPECT_TRUE(error.starts_with("Translation request failed: ")) << error;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAiExchanges, ATestBuildCanPointTheProgramsClientElsewhere) {
  LoopbackServer server([](Exchange& ex) { ex.reply(200, "OK", json_reply_text("ok")); });
  quorvane::OpenAiEndpoint endpoint;
  endpoint.api_base = server.url("/v1");
  endpoint.http = http_test::options(5s, true);
  // The override is cleared right after the build, yet the client already built keeps the loopback
  // base.
  quorvane::override_openai_endpoint_for_tests(endpoint);
  const auto client = quorvane::build_openai_client();
  quorvane::override_openai_endpoint_for_tests(std::nullopt);
  ASSERT_TRUE(client.ok());
  const auto text = quorvane::rewrite_transcript(**client, test_settings(), "hi");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "ok");
  // Once the override is cleared, a new client's url("") is exactly the fixed base.
  EXPECT_EQ(quorvane::build_openai_client().value()->url(""), quorvane::OPENAI_API_BASE);
}

}  // namespace
