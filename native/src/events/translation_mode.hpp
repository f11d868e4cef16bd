#pragma once
// The two ways a take is delivered: spoken into the game (voice) or typed into its chat (chat).

#include <string_view>

namespace quorvane {

enum class TranslationMode { Voice, Chat };

// "voice" or "chat", as written in event payloads.
constexpr std::string_view translation_mode_name(TranslationMode mode) {
  return mode == TranslationMode::Voice ? "voice" : "chat";
}

}  // namespace quorvane
