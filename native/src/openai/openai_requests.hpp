#pragma once
// The texts and JSON bodies of the requests to the OpenAI API. Bodies are nlohmann::json
// objects, whose keys are kept in ascending byte order, and are sent compact.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "settings/app_settings.hpp"

namespace quorvane {

inline constexpr int kRewriteMaxOutputTokens = 220;

// The transcription prompt, naming the trimmed game when there is one.
std::string transcription_prompt(const AppSettings& settings);
// The rewrite instructions: the trimmed custom prompt or the default text for the game, then the
// vibe's persona block when the vibe has one.
std::string rewrite_instructions(const AppSettings& settings);
// The speech instructions, with the vibe's persona block when the vibe has one.
std::string speech_instructions(const AppSettings& settings);

nlohmann::json rewrite_request_body(const AppSettings& settings, std::string_view transcript);
nlohmann::json speech_request_body(const AppSettings& settings, std::string_view text);

// Compact JSON text of a request body; malformed UTF-8 is written as U+FFFD.
std::string request_body_text(const nlohmann::json& body);

}  // namespace quorvane
