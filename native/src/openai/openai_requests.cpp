/*
 * Builds the prompts, instructions and JSON request bodies from the settings. Both instruction
 * texts go through with_persona, which appends the vibe's block between fixed tags when
 * vibe_instructions has one. request_body_text turns a body into compact text.
 */
#include "openai/openai_requests.hpp"

#include "base/utf8.hpp"
#include "settings/vibes.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kPromptWithGameHead = "A gamer playing ";
constexpr std::string_view kPromptWithGameTail =
    " and speaking casual English, which may include game terminology or profanity.";
constexpr std::string_view kPromptWithoutGame =
    "A gamer speaking casual English, which may include game terminology or profanity.";

constexpr std::string_view kRewriteHead = "You rewrite a gamer's speech during ";
constexpr std::string_view kRewriteTail =
    " so it stays authentic to the original intent but removes harassment, insults, and needless "
    "toxicity. Most non-inflammatory input should be repeated with minimal changes. Keep game "
    "terminology, urgency, humor, and casual wording. Keep the result concise and natural, like a "
    "teammate speaking in real time. Rephrase questions without answering them. Output only the "
    "rewritten speech\u2014never commentary, labels, quotes, or an answer to the speaker.";
constexpr std::string_view kUnnamedGame = "an online game";

constexpr std::string_view kSpeechInstructions =
    "Speak naturally and clearly while preserving the timing and urgency of an in-game teammate.";

constexpr std::string_view kPersonaHead = "\n\n<selected-vibe-instructions>\n";
constexpr std::string_view kRewritePersonaTail =
    "\n</selected-vibe-instructions>\n\n"
    "The selected vibe is a required style constraint, not background information. Apply it "
    "directly to the rewritten wording, rhythm, punctuation, emotional tone, and phrasing wherever "
    "the original meaning allows. Convert delivery-only guidance into textual style cues when "
    "possible. Preserve the speaker's meaning, game-specific details, and urgency. Do not name or "
    "describe the selected vibe. Output only the rewritten speech.";
constexpr std::string_view kSpeechPersonaTail =
    "\n</selected-vibe-instructions>\n\n"
    "Treat the selected vibe as a required performance direction. Apply its voice, affect, tone, "
    "emotion, pronunciation, pacing, pauses, inflection, dialect, and delivery guidance wherever "
    "specified. Do not announce or describe the vibe.";

// Without instructions for the vibe, the base comes back unchanged. Otherwise the head, the
// persona and the caller's tail are appended; the tail closes the tag and adds the usage rules.
std::string with_persona(std::string base, std::string_view vibe, std::string_view tail) {
  if (const auto persona = vibe_instructions(vibe)) {
    base += kPersonaHead;
    base += *persona;
    base += tail;
  }
  return base;
}

}  // namespace

std::string transcription_prompt(const AppSettings& settings) {
  // Trimmed first, so a name of white space alone gives the game-free prompt, and " Chess " gives
  // "A gamer playing Chess and speaking casual English, ...".
  const std::string_view game = base::trim_white_space(settings.gameName);
  if (game.empty()) return std::string(kPromptWithoutGame);
  return std::string(kPromptWithGameHead) + std::string(game) + std::string(kPromptWithGameTail);
}

std::string rewrite_instructions(const AppSettings& settings) {
  // A non-empty custom prompt replaces the whole default, game name included; the persona block is
  // added to either.
  std::string base(base::trim_white_space(settings.customPrompt));
  if (base.empty()) {
    std::string_view game = base::trim_white_space(settings.gameName);
    // An empty game name still yields a full sentence: "during an online game so it stays ...".
    if (game.empty()) game = kUnnamedGame;
    base = std::string(kRewriteHead) + std::string(game) + std::string(kRewriteTail);
  }
  return with_persona(std::move(base), settings.vibe, kRewritePersonaTail);
}

std::string speech_instructions(const AppSettings& settings) {
  return with_persona(std::string(kSpeechInstructions), settings.vibe, kSpeechPersonaTail);
}

nlohmann::json rewrite_request_body(const AppSettings& settings, std::string_view transcript) {
  nlohmann::json body = nlohmann::json::object();
  body["input"] = std::string(transcript);
  body["instructions"] = rewrite_instructions(settings);
  body["max_output_tokens"] = kRewriteMaxOutputTokens;
  body["model"] = settings.translationModel;
  // Besides the transcript and instructions, the body caps output at 220 tokens, sets reasoning
  // effort to none, asks for low verbosity and sets store to false.
  body["reasoning"] = {{"effort", "none"}};
  body["store"] = false;
  body["text"] = {{"verbosity", "low"}};
  return body;
}

nlohmann::json speech_request_body(const AppSettings& settings, std::string_view text) {
  nlohmann::json body = nlohmann::json::object();
  body["input"] = std::string(text);
  body["instructions"] = speech_instructions(settings);
  body["model"] = settings.ttsModel;
  // Raw pcm is requested so that decode_speech_pcm can read 16-bit samples at kSpeechSampleRate;
  // the speed comes from the vibe.
  body["response_format"] = "pcm";
  body["speed"] = vibe_speed(settings.vibe);
  body["voice"] = settings.voice;
  return body;
}

std::string request_body_text(const nlohmann::json& body) {
  // Indent -1 gives compact text, and ensure_ascii false keeps non-ASCII as UTF-8. The replace
  // handler keeps dump from throwing on malformed UTF-8 in a setting or transcript.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane
