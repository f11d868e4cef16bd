/*
 * Checks the JSON request bodies and instruction texts built from AppSettings for the rewrite and
 * speech calls, plus the transcription prompt. Whole bodies are compared as serialized strings via
 * request_body_text, so key order (alphabetical in every expected body) and number formatting are
 * pinned down too. settings_with fills only the game, vibe and custom prompt, so models, voice and
 * token limit keep the AppSettings defaults seen in the expected bodies. Persona text from
 * vibe_instructions is wrapped in <selected-vibe-instructions> tags and followed by a tail that
 * differs per call.
 */
#include <gtest/gtest.h>

#include "openai/openai_requests.hpp"
#include "settings/vibes.hpp"

namespace {

using quorvane::AppSettings;

// The expected default rewrite instructions when the game is Valorant. They are compared byte for
// byte, including the escaped UTF-8 sequence, so any wording change in the built text must be
// mirrored here.
constexpr const char* kDefaultRewriteForValorant =
    "You rewrite a gamer's speech during Valorant so it stays authentic to the original intent but "
    "removes harassment, insults, and needless toxicity. Most non-inflammatory input should be "
    "repeated with minimal changes. Keep game terminology, urgency, humor, and casual wording. "
    "Keep "
    "the result concise and natural, like a teammate speaking in real time. Rephrase questions "
    "without answering them. Output only the rewritten speech\xE2\x80\x94never commentary, labels, "
    "quotes, or an answer to the speaker.";

// The game name never enters these speech instructions: the persona test uses Valorant yet still
// expects kSpeech at the start.
constexpr const char* kSpeech =
    "Speak naturally and clearly while preserving the timing and urgency of an in-game teammate.";

AppSettings settings_with(std::string game, std::string vibe, std::string custom = "") {
  AppSettings s;
  s.gameName = std::move(game);
  s.vibe = std::move(vibe);
  s.customPrompt = std::move(custom);
  return s;
}

// Both helpers go through request_body_text, so comparisons cover escaping and field order and not
// just the JSON values.
std::string rewrite_text(const AppSettings& s, std::string_view transcript) {
  return quorvane::request_body_text(quorvane::rewrite_request_body(s, transcript));
}
std::string speech_text(const AppSettings& s, std::string_view text) {
  return quorvane::request_body_text(quorvane::speech_request_body(s, text));
}
// Serializes a string as a JSON literal, quotes and escapes included, so the expected instructions
// field matches the newlines inside the persona and tags.
std::string json_string(std::string_view text) { return nlohmann::json(text).dump(); }

TEST(OpenAiRequests, RewriteBodyWithoutVibe) {
  // " Valorant " is trimmed before it fills the default text, the quotes in the transcript come
  // out escaped in input, and vibe "none" adds no persona block.
  EXPECT_EQ(
      rewrite_text(settings_with(" Valorant ", "none"), "you \"bots\" push B"),
      std::string(R"({"input":"you \"bots\" push B","instructions":")") +
          kDefaultRewriteForValorant +
          R"(","max_output_tokens":220,"model":"gpt-5.6-terra","reasoning":{"effort":"none"},)"
          R"("store":false,"text":{"verbosity":"low"}})");
}

TEST(OpenAiRequests, SpeechBodyWithoutVibe) {
  EXPECT_EQ(
      speech_text(settings_with("", "none"), "push B"),
      std::string(R"({"input":"push B","instructions":")") + kSpeech +
          R"(","model":"gpt-4o-mini-tts","response_format":"pcm","speed":1.08,"voice":"onyx"})");
}

// Both calls append head, the persona and a tail; the rewrite tail speaks of wording and the
// speech tail of performance.
TEST(OpenAiRequests, BodiesWithAPersona) {
  const auto persona = quorvane::vibe_instructions("pirate");
  ASSERT_TRUE(persona.has_value());
  const std::string head = "\n\n<selected-vibe-instructions>\n";
  const std::string rewrite_tail =
      "\n</selected-vibe-instructions>\n\nThe selected vibe is a required style constraint, not "
      "background information. Apply it directly to the rewritten wording, rhythm, punctuation, "
      "emotional tone, and phrasing wherever the original meaning allows. Convert delivery-only "
      "guidance into textual style cues when possible. Preserve the speaker's meaning, "
      "game-specific details, and urgency. Do not name or describe the selected vibe. Output only "
      "the rewritten speech.";
  const std::string speech_tail =
      "\n</selected-vibe-instructions>\n\nTreat the selected vibe as a required performance "
      "direction. Apply its voice, affect, tone, emotion, pronunciation, pacing, pauses, "
      "inflection, dialect, and delivery guidance wherever specified. Do not announce or describe "
      "the vibe.";
  AppSettings s = settings_with("Valorant", "pirate");
  // voice and ttsModel change only the speech body; the rewrite body keeps its default model.
  s.voice = "cedar";
  s.ttsModel = "tts-x";
  EXPECT_EQ(
      rewrite_text(s, "hi"),
      R"({"input":"hi","instructions":)" +
          json_string(kDefaultRewriteForValorant + head + std::string(*persona) + rewrite_tail) +
          R"(,"max_output_tokens":220,"model":"gpt-5.6-terra","reasoning":{"effort":"none"},)"
          R"("store":false,"text":{"verbosity":"low"}})");
  EXPECT_EQ(speech_text(s, "hi"),
            R"({"input":"hi","instructions":)" +
                json_string(kSpeech + head + std::string(*persona) + speech_tail) +
                R"(,"model":"tts-x","response_format":"pcm","speed":1.08,"voice":"cedar"})");
}

TEST(OpenAiRequests, CustomPromptReplacesTheDefaultButKeepsThePersona) {
  // The custom prompt is trimmed, so "  Keep it short.\n" becomes exactly "Keep it short." in
  // instructions.
  AppSettings s = settings_with("Valorant", "none", "  Keep it short.\n");
  // translationModel becomes the rewrite body's model field.
  s.translationModel = "model-z";
  EXPECT_EQ(rewrite_text(s, "gg"),
            R"({"input":"gg","instructions":"Keep it short.","max_output_tokens":220,)"
            R"("model":"model-z","reasoning":{"effort":"none"},"store":false,)"
            R"("text":{"verbosity":"low"}})");

  const auto persona = quorvane::vibe_instructions("auctioneer");
  ASSERT_TRUE(persona.has_value());
  // A custom prompt replaces the default text, so the game name vanishes, yet the persona block is
  // still appended after it.
  const std::string instructions =
      quorvane::rewrite_instructions(settings_with("Valorant", "auctioneer", "Keep it short."));
  EXPECT_TRUE(instructions.starts_with("Keep it short.\n\n<selected-vibe-instructions>\n" +
                                       std::string(*persona) + "\n</selected-vibe-instructions>"))
      << instructions;
  EXPECT_EQ(instructions.find("Valorant"), std::string::npos);
}

// Spaces and tabs around the game name are trimmed. A name that is blank after trimming yields the
// generic transcription prompt and "an online game" in the rewrite instructions, as "" and "   "
// show.
TEST(OpenAiRequests, GameNameIsTrimmedAndBlankMeansNone) {
  struct Case {
    const char* game;
    const char* prompt;
    const char* rewrite_game;
  } cases[] = {
      {"", "A gamer speaking casual English, which may include game terminology or profanity.",
       "an online game"},
      {"   ", "A gamer speaking casual English, which may include game terminology or profanity.",
       "an online game"},
      {"  Dota 2 \t",
       "A gamer playing Dota 2 and speaking casual English, which may include game terminology or "
       "profanity.",
       "Dota 2"},
  };
  for (const auto& c : cases) {
    const AppSettings s = settings_with(c.game, "none", " \n ");  // blank custom prompt: ignored
    EXPECT_EQ(quorvane::transcription_prompt(s), c.prompt);
    EXPECT_TRUE(quorvane::rewrite_instructions(s).starts_with(
        std::string("You rewrite a gamer's speech during ") + c.rewrite_game + " so it stays"))
        << c.game;
  }
}

// Speed comes from the vibe: 1.08 by default, 1.55 for auctioneer, 0.82 for serene. Vibe names are
// case-sensitive, so "Auctioneer" gets the default speed.
TEST(OpenAiRequests, SpeedFollowsTheVibe) {
  struct Case {
    const char* vibe;
    double speed;
  } cases[] = {{"none", 1.08}, {"auctioneer", 1.55}, {"serene", 0.82}, {"Auctioneer", 1.08}};
  for (const auto& c : cases) {
    const auto body = quorvane::speech_request_body(settings_with("", c.vibe), "x");
    EXPECT_EQ(body["speed"].get<double>(), c.speed) << c.vibe;
    const bool persona = body["instructions"].get<std::string>().find(
                             "<selected-vibe-instructions>") != std::string::npos;
    // The persona block appears exactly when vibe_instructions knows the vibe name, which ties the
    // tags to the same lookup that sets speed.
    EXPECT_EQ(persona, quorvane::vibe_instructions(c.vibe).has_value()) << c.vibe;
  }
}

// The stray 0xFF byte is sent as U+FFFD, encoded EF BF BD, so the body stays valid UTF-8.
TEST(OpenAiRequests, MalformedUtf8IsSentAsReplacementCharacters) {
  const std::string body = speech_text(settings_with("", "none"), "a\xFF");
  EXPECT_TRUE(body.starts_with("{\"input\":\"a\xEF\xBF\xBD\",")) << body;
}

}  // namespace
