#pragma once
// How much of each reply of the API the program takes. Each figure is far above any real reply,
// so that only a broken or hostile server meets it; the shown texts go into the sentences that
// say which reply was too large.

#include <cstddef>
#include <string_view>

#include "openai/openai_replies.hpp"

namespace quorvane {

// Transcription and rewrite replies are small JSON documents: the transcript of the longest
// upload the transcription endpoint takes (25 MB, some 13 minutes of this program's WAV) is
// below 20,000 characters even for fast speech, and a rewrite reply echoes at most the
// 12,000-character custom instructions besides its 220 tokens. Even written with \u escapes
// that stays well within 1 MiB.
inline constexpr std::size_t kTextReplyLimit = 1 << 20;
inline constexpr std::string_view kTextReplyLimitShown = "1 MiB";
// The transcript and the rewrite as the page shows them and the chat receives them.
inline constexpr std::size_t kReplyTextLength = 40'000;
inline constexpr std::string_view kReplyTextLengthShown = "40,000";

// The rewrite is limited to 220 tokens, at most some 220 words; at the slowest vibe (0.82 of
// normal speed, about 125 words a minute) that is under 2 minutes of speech. Five minutes of
// 24 kHz 16-bit mono PCM leaves more than twice that.
inline constexpr std::size_t kSpeechMinutes = 5;
inline constexpr std::size_t kSpeechReplyLimit =
    kSpeechMinutes * 60 * kSpeechSampleRate * kSpeechChannels * 2;
inline constexpr std::string_view kSpeechMinutesShown = "5";

// An error reply is an error object of a few hundred bytes, or a proxy's error page.
inline constexpr std::size_t kErrorReplyLimit = 64 << 10;
inline constexpr std::string_view kErrorReplyLimitShown = "64 KiB";

}  // namespace quorvane
