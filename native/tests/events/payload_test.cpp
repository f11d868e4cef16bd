/*
 * Checks the pure payload helpers behind the status events: the name and default message of each
 * phase, and the compact JSON text written for status and translation payloads. Keys come out in
 * the payload's field order, an absent mode is written as null, and invalid UTF-8 is replaced
 * rather than rejected. No application or window is involved, so these tests pin the exact text
 * that the emission tests then expect pages to receive.
 */
#include <gtest/gtest.h>

#include "events/status_events.hpp"

namespace {

using quorvane::AppStatusPayload;
using quorvane::Phase;
using quorvane::TranslationMode;
using quorvane::TranslationPayload;

TEST(StatusPayload, PhaseTable) {
  struct Case {
    Phase phase;
    const char* name;
    const char* message;
  } cases[] = {
      {Phase::Recording, "recording", "Listening\xE2\x80\xA6"},
      {Phase::Transcribing, "transcribing", "Transcribing your speech\xE2\x80\xA6"},
      {Phase::Translating, "translating", "Rewriting the message\xE2\x80\xA6"},
      {Phase::Sending, "sending", "Sending translated chat\xE2\x80\xA6"},
      {Phase::Speaking, "speaking", "Generating translated voice\xE2\x80\xA6"},
      {Phase::Ready, "ready", "Ready"},
      {Phase::Error, "error", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorvane::phase_name(c.phase), c.name);
    EXPECT_EQ(quorvane::phase_message(c.phase), c.message) << c.name;
  }
}

TEST(StatusPayload, CompactTextWithKeysInFieldOrder) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {payload_text(AppStatusPayload{"ready", "Ready", std::nullopt}),
       R"({"phase":"ready","message":"Ready","mode":null})"},
      {payload_text(AppStatusPayload{"recording", "Listening\xE2\x80\xA6", TranslationMode::Voice}),
       "{\"phase\":\"recording\",\"message\":\"Listening\xE2\x80\xA6\",\"mode\":\"voice\"}"},
      {payload_text(TranslationPayload{"you noob", "nice try", TranslationMode::Chat}),
       R"({"transcript":"you noob","translation":"nice try","mode":"chat"})"},
      // Quotes, backslashes and line breaks are escaped; the rest is written as UTF-8.
      {payload_text(AppStatusPayload{"error", "say \"hi\"\\\n\xC3\xA9", std::nullopt}),
       "{\"phase\":\"error\",\"message\":\"say \\\"hi\\\"\\\\\\n\xC3\xA9\",\"mode\":null}"},
  };
  // payload_text is called unqualified and found by argument-dependent lookup, since the payload
  // types live in quorvane.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(StatusPayload, MalformedUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(payload_text(AppStatusPayload{"error", "Device \xFF\xFEmic failed.", std::nullopt}),
            "{\"phase\":\"error\",\"message\":\"Device \xEF\xBF\xBD\xEF\xBF\xBDmic failed.\","
            "\"mode\":null}");
  // A string that ends in a cut-off multi-byte sequence is repaired the same way as stray bytes in
  // the middle.
  EXPECT_EQ(payload_text(TranslationPayload{"a\xC3", "b", TranslationMode::Voice}),
            "{\"transcript\":\"a\xEF\xBF\xBD\",\"translation\":\"b\",\"mode\":\"voice\"}");
}

}  // namespace
