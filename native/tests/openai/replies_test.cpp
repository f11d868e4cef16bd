/*
 * Checks the helpers that turn OpenAI HTTP replies into results. These cover the
 * status-to-sentence mapping, the 2xx success check and its preference for a JSON error message,
 * picking the first output_text element of a Responses reply, strict parsing of a transcription
 * body, and decoding of 16-bit PCM speech. The local reply() helper builds an http::Reply from a
 * status and a body, and that body may itself be a failed read; the result is fed to
 * ensure_openai_success. Each test is a table of cases checked in a loop, so a new edge case needs
 * only a new row.
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "openai/openai_replies.hpp"

namespace {

using quorvane::ensure_openai_success;
using quorvane::status_error_message;

// The body is a base::Result, so a case can model a body that never arrived, as the "Connection
// reset" case does, as well as plain text.
http::Reply reply(long status, base::Result<std::string> body) {
  http::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Only 401 and 429 get their own sentences. Every other status, inside or outside the usual HTTP
// range, gets "OpenAI returned", the number and its reason phrase, with "<unknown status code>"
// where no phrase is known, as 199 and 599 show.
TEST(OpenAiReplies, StatusSentences) {
  struct Case {
    long status;
    const char* message;
  } cases[] = {
      {401, "OpenAI rejected the API key."},
      {429, "OpenAI rate-limited the request or the account has insufficient quota."},
      {500, "OpenAI returned 500 Internal Server Error."},
      {503, "OpenAI returned 503 Service Unavailable."},
      {404, "OpenAI returned 404 Not Found."},
      {302, "OpenAI returned 302 Found."},
      {199, "OpenAI returned 199 <unknown status code>."},
      {599, "OpenAI returned 599 <unknown status code>."},
  };
  for (const auto& c : cases) EXPECT_EQ(status_error_message(c.status), c.message);
}

// Both ends of 200..299 count as success, and the reply passes through with its status and body
// unchanged; 199 and 300, one past each end, fail.
TEST(OpenAiReplies, SuccessIsTwoHundredToTwoNinetyNine) {
  for (long status : {200L, 204L, 299L}) {
    const auto checked = ensure_openai_success(reply(status, std::string("body")));
    ASSERT_TRUE(checked.ok()) << status;
    EXPECT_EQ(checked->status, status);
    EXPECT_EQ(checked->body.value(), "body");
  }
  for (long status : {199L, 300L})
    EXPECT_FALSE(ensure_openai_success(reply(status, std::string())).ok());
}

// Only a non-empty string at error.message becomes the whole failure text. Every other shape falls
// back to the status sentence: an empty body, non-JSON, HTML, a number, a flat error string, a
// top-level message, or an unreadable body.
TEST(OpenAiReplies, ErrorBodyMessageWinsOverStatus) {
  struct Case {
    long status;
    base::Result<std::string> body;
    const char* message;
  } cases[] = {
      {401, std::string(R"({"error":{"message":"Incorrect API key provided.","type":"x"}})"),
       "Incorrect API key provided."},
      {429, std::string(R"({"error":{"message":"You exceeded your quota."}})"),
       "You exceeded your quota."},
      {401, std::string(""), "OpenAI rejected the API key."},
      {401, std::string("not json"), "OpenAI rejected the API key."},
      {500, std::string("<html><body>oops</body></html>"),
       "OpenAI returned 500 Internal Server Error."},
      {400, std::string(R"({"error":{"message":42}})"), "OpenAI returned 400 Bad Request."},
      {400, std::string(R"({"error":"flat"})"), "OpenAI returned 400 Bad Request."},
      {400, std::string(R"({"message":"top level"})"), "OpenAI returned 400 Bad Request."},
      // An empty message would make an empty notice: the status says more.
      {400, std::string(R"({"error":{"message":""}})"), "OpenAI returned 400 Bad Request."},
      // A body that could not be read counts as empty.
      {502, base::fail("Connection reset"), "OpenAI returned 502 Bad Gateway."},
      // Malformed bytes in the body become U+FFFD; the message comes through.
      {400, std::string("{\"error\":{\"message\":\"bad \xFF input\"}}"), "bad \xEF\xBF\xBD input"},
  };
  for (auto& c : cases) {
    const auto checked = ensure_openai_success(reply(c.status, c.body));
    ASSERT_FALSE(checked.ok()) << c.message;
    EXPECT_EQ(checked.error(), c.message);
  }
}

// The cases pin down these rules: output entries are scanned in order, skipping non-objects and
// entries whose content is not an array, and within content only a type exactly equal to
// "output_text" matches. The first match decides, so a missing or non-string text gives nullopt
// even when a later element has one.
TEST(OpenAiReplies, OutputTextIsTheFirstOutputTextElement) {
  struct Case {
    const char* reply;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"output":[{"content":[{"type":"output_text","text":"hello"}]}]})", "hello"},
      {R"({"output":[{"type":"reasoning"},{"content":[{"type":"refusal","text":"no"},)"
       R"({"type":"output_text","text":"second"}]}]})",
       "second"},
      {R"({"output":[7,{"content":"x"},{"content":[null,{"type":"output_text","text":"t"}]}]})",
       "t"},
      // The first output_text decides, even without a string text.
      {R"({"output":[{"content":[{"type":"output_text","text":5},)"
       R"({"type":"output_text","text":"later"}]}]})",
       std::nullopt},
      {R"({"output":[{"content":[{"type":"output_text"}]},)"
       R"({"content":[{"type":"output_text","text":"later"}]}]})",
       std::nullopt},
      {R"({"output":[{"content":[{"type":"Output_Text","text":"case"}]}]})", std::nullopt},
      {R"({"output":{"content":[]}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each reply is parsed by nlohmann::json first, so only the handling of the already-parsed
    // value is under test.
    EXPECT_EQ(quorvane::response_output_text(nlohmann::json::parse(c.reply)), c.text) << c.reply;
  }
}

// Only an object with one top-level "text" key holding a string passes, and its value comes back
// untrimmed. A "text" key inside a nested object doesn't count. A repeated top-level text (even
// with equal values), null, an array or object value, a non-object root, trailing data, an empty
// body and invalid UTF-8 all fail.
TEST(OpenAiReplies, TranscriptionResponseNeedsExactlyOneStringText) {
  struct Case {
    const char* body;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"text":"  hello  "})", "  hello  "},
      {R"({"language":"en","text":"hi","usage":{"text":1,"seconds":[1,2]}})", "hi"},
      {R"({"nested":{"text":"x","text":"y"},"text":"top"})", "top"},
      {R"({"text":"a","text":"b"})", std::nullopt},
      {R"({"text":"a","other":1,"text":"a"})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
      {R"({"text":null})", std::nullopt},
      {R"({"text":["a"]})", std::nullopt},
      {R"({"text":{"value":"a"}})", std::nullopt},
      {R"(["text"])", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"text":"a"} {"text":"b"})", std::nullopt},
      {"", std::nullopt},
      {"{\"text\":\"\xFF\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = quorvane::deserialize_transcription_response(c.body);
    if (c.text) {
      ASSERT_TRUE(parsed.ok()) << c.body << ": " << parsed.error();
      EXPECT_EQ(parsed->text, *c.text);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.body;
      // Every failure must carry this prefix, must not expose nlohmann's "[json.exception"
      // wording, and must itself be valid UTF-8, even when a bad byte in the body caused it.
      EXPECT_TRUE(parsed.error().starts_with("error decoding response body: ")) << parsed.error();
      EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
      EXPECT_TRUE(base::is_valid_utf8(parsed.error())) << parsed.error();
    }
  }
}

// Samples are little-endian pairs. 00 80 is -32768 and gives -1.0; FF 7F is 32767 and gives 1.0;
// FF FF is -1 and gives -1/32768. So negatives are divided by 32768 and positives by 32767.
TEST(OpenAiReplies, DecodesSignedSixteenBitLittleEndian) {
  const auto samples = quorvane::pcm16_to_f32(std::string("\x00\x80\xFF\x7F\x00\x00\xFF\xFF", 8));
  EXPECT_EQ(samples, (std::vector<float>{-1.0f, 1.0f, 0.0f, -1.0f / 32768.0f}));

  // The single sample 01 00, value 1, gives 1/32767, which confirms the divisor for positive
  // values.
  const auto audio = quorvane::decode_speech_pcm(std::string("\x01\x00", 2));
  ASSERT_TRUE(audio.ok());
  // The raw bytes carry no header, so the rate of 24000 Hz and the single channel come from
  // decode_speech_pcm itself.
  EXPECT_EQ(audio->sample_rate, 24000u);
  EXPECT_EQ(audio->channels, 1u);
  EXPECT_EQ(audio->samples, (std::vector<float>{1.0f / 32767.0f}));
}

// An empty body and an odd byte count fail with different messages under a shared prefix; three
// bytes show that the check is on parity, not just on a length of one.
TEST(OpenAiReplies, RefusesEmptyOrOddSpeech) {
  EXPECT_EQ(quorvane::decode_speech_pcm("").error(),
            "Could not decode generated speech: OpenAI returned no audio samples.");
  EXPECT_EQ(quorvane::decode_speech_pcm(std::string("\x00", 1)).error(),
            "Could not decode generated speech: PCM byte length is not divisible by two.");
  EXPECT_EQ(quorvane::decode_speech_pcm(std::string("\x00\x00\x00", 3)).error(),
            "Could not decode generated speech: PCM byte length is not divisible by two.");
}

}  // namespace
