#pragma once
// Reading what the OpenAI API answers: status checks, the three reply bodies and the failure
// sentences made from them.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "http/client.hpp"
#include "openai/speech_audio.hpp"

namespace quorvane {

// The speech endpoint's "pcm" format.
inline constexpr std::uint32_t kSpeechSampleRate = 24000;
inline constexpr std::uint16_t kSpeechChannels = 1;

struct TranscriptionResponse {
  std::string text;
};

// The code and its standard reason phrase ("503 Service Unavailable").
std::string status_text(long status);

// "OpenAI rejected the API key." for 401, the quota sentence for 429, else
// "OpenAI returned {code} {reason phrase}.".
std::string status_error_message(long status);

// Passes a 2xx reply on untouched; otherwise fails with the `error.message` of its body, or the
// status sentence when the body has no (non-empty) message.
base::Result<http::Reply> ensure_openai_success(http::Reply reply);

// The `text` of the first "output_text" content element of a rewrite reply, if it is a string.
std::optional<std::string> response_output_text(const nlohmann::json& reply);

// One JSON object with exactly one string member `text`; other members are ignored.
base::Result<TranscriptionResponse> deserialize_transcription_response(std::string_view body);

// Signed 16-bit little-endian samples, low byte first; -32768 maps to -1.0, 32767 to 1.0.
std::vector<float> pcm16_to_f32(std::string_view bytes);
base::Result<SpeechAudio> decode_speech_pcm(std::string bytes);

// How a body that does not read as expected is described ("error decoding response body: …").
std::string body_decoding_error(std::string_view detail);

}  // namespace quorvane
