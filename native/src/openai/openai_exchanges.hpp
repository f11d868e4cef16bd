#pragma once
// The three exchanges of a take: transcription of the WAV, the rewrite of the transcript and the
// speech of the rewrite. Each blocks until its reply has been read (or the client's time-out
// ends it) and returns its value or one sentence for the user. Nothing is retried or logged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "http/form.hpp"
#include "openai/openai_client.hpp"
#include "openai/speech_audio.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

inline constexpr std::string_view kUploadFileName = "recording.wav";
inline constexpr std::string_view kUploadContentType = "audio/wav";

// The transcript, trimmed (it may be empty). The WAV is sent from where it is.
base::Result<std::string> transcribe_recording(const OpenAiClient& client,
                                               const AppSettings& settings, http::HeldBytes wav);
base::Result<std::string> transcribe_recording(const OpenAiClient& client,
                                               const AppSettings& settings,
                                               std::vector<std::uint8_t> wav);
// The rewrite, trimmed and never empty.
base::Result<std::string> rewrite_transcript(const OpenAiClient& client,
                                             const AppSettings& settings,
                                             std::string_view transcript);
base::Result<SpeechAudio> synthesize_speech(const OpenAiClient& client, const AppSettings& settings,
                                            std::string_view text);

}  // namespace quorvane
