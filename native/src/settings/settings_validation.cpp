/*
 * Checks a settings record and repairs one. validate_settings runs the content checks in a fixed
 * order and stops at the first failure. check_text_lengths bounds the texts that validate_settings
 * leaves unbounded, using a table of member pointers. reset_invalid_settings puts each field that
 * would fail back to its default and reports which fields it changed. They share the blank test
 * and the game-key check below and keep no state.
 */
#include "settings/settings_validation.hpp"

#include "automation/simulated_key.hpp"
#include "base/utf8.hpp"
#include "settings/parse_shortcut.hpp"
#include "settings/vibes.hpp"

namespace quorvane {
namespace {

// Blank means nothing but white space after trimming, so "  " counts as empty just as "" does.
bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// A game key setting is optional: blank means no key is pressed.
base::Status check_game_keys(std::string_view text) {
  // A blank text passes without being parsed; any other text must parse as a simulated shortcut,
  // and its parse error is passed back unchanged.
  if (is_blank(text)) return {};
  auto keys = parse_simulated_shortcut(text);
  if (!keys.ok()) return keys.failure();
  return {};
}

bool is_known_vibe(std::string_view vibe) {
  // "none" is accepted on its own because it has no row in VIBES; any other value needs a row
  // whose section is found in the persona text, so a row without a section is refused too.
  return vibe == kNoVibe || vibe_instructions(vibe).has_value();
}

}  // namespace

base::Status validate_settings(const AppSettings& settings) {
  // Blankness is tested before parsing so that an empty shortcut gets this sentence rather than
  // the parser's error.
  if (is_blank(settings.voiceHotkey) || is_blank(settings.chatHotkey)) {
    return base::fail("Voice and chat shortcuts cannot be empty.");
  }
  const auto voice = parse_shortcut(settings.voiceHotkey);
  if (!voice.ok()) return voice.failure();
  const auto chat = parse_shortcut(settings.chatHotkey);
  if (!chat.ok()) return chat.failure();
  // The parsed shortcuts are compared, not the texts, so two texts that parse to the same shortcut
  // are refused.
  if (*voice == *chat) return base::fail("Voice and chat shortcuts must be different.");
  if (auto status = check_game_keys(settings.gamePttHotkey); !status) return status;
  if (auto status = check_game_keys(settings.gameChatHotkey); !status) return status;
  // Lengths are counted in code points, not bytes: an 80-letter name in three-byte characters is
  // 240 bytes and still passes.
  if (base::count_scalar_values(settings.gameName) > kMaxGameNameLength) {
    return base::fail("Game name must be 80 characters or fewer.");
  }
  if (base::count_scalar_values(settings.customPrompt) > kMaxCustomPromptLength) {
    return base::fail("Custom prompt must be 12,000 characters or fewer.");
  }
  if (base::count_scalar_values(settings.apiKey) > kMaxApiKeyLength) {
    return base::fail("The API key is unexpectedly long.");
  }
  // Voice and vibe come last, so a record with several faults reports the earliest one in this
  // order.
  if (!is_supported_voice(settings.voice)) return base::fail("That voice is not supported.");
  if (!is_known_vibe(settings.vibe)) return base::fail("That vibe is not supported.");
  return {};
}

base::Status check_text_lengths(const AppSettings& settings) {
  // Each row pairs a pointer to a string member with its limit and message, and
  // settings.*limit.field reads that member, so bounding another text needs only a new row.
  struct Limit {
    const std::string AppSettings::*field;
    std::size_t max;
    const char* message;
  };
  static constexpr Limit kLimits[] = {
      {&AppSettings::voiceHotkey, kMaxShortcutTextLength,
       "Voice shortcut must be 100 characters or fewer."},
      {&AppSettings::chatHotkey, kMaxShortcutTextLength,
       "Chat shortcut must be 100 characters or fewer."},
      {&AppSettings::gamePttHotkey, kMaxShortcutTextLength,
       "Game push-to-talk keys must be 100 characters or fewer."},
      {&AppSettings::gameChatHotkey, kMaxShortcutTextLength,
       "Game chat keys must be 100 characters or fewer."},
      {&AppSettings::inputDevice, kMaxDeviceNameLength,
       "Input device name must be 500 characters or fewer."},
      {&AppSettings::outputDevice, kMaxDeviceNameLength,
       "Output device name must be 500 characters or fewer."},
      {&AppSettings::translationModel, kMaxModelNameLength,
       "Translation model name must be 200 characters or fewer."},
      {&AppSettings::transcriptionModel, kMaxModelNameLength,
       "Transcription model name must be 200 characters or fewer."},
      {&AppSettings::ttsModel, kMaxModelNameLength,
       "Speech model name must be 200 characters or fewer."},
  };
  // Rows are checked in table order and the first one over its limit wins. For example, a
  // 150-code-point chat shortcut together with a 600-code-point input device name reports the chat
  // shortcut.
  for (const auto& limit : kLimits) {
    if (base::count_scalar_values(settings.*limit.field) > limit.max) {
      return base::fail(limit.message);
    }
  }
  return {};
}

std::vector<std::string_view> reset_invalid_settings(AppSettings& settings) {
  const AppSettings defaults = default_settings();
  std::vector<std::string_view> reset;
  const auto usable_shortcut = [](const std::string& text) {
    return !is_blank(text) && parse_shortcut(text).ok();
  };
  // Both shortcuts are made usable first, because the duplicate test below dereferences their
  // parses without checking them.
  bool voice_reset = !usable_shortcut(settings.voiceHotkey);
  if (voice_reset) settings.voiceHotkey = defaults.voiceHotkey;
  bool chat_reset = !usable_shortcut(settings.chatHotkey);
  if (chat_reset) settings.chatHotkey = defaults.chatHotkey;
  // Two names for one shortcut: the chat shortcut goes back first; should the voice shortcut be
  // the default chat one, it goes back as well.
  if (*parse_shortcut(settings.voiceHotkey) == *parse_shortcut(settings.chatHotkey)) {
    settings.chatHotkey = defaults.chatHotkey;
    // The flag is set even when the chat text was valid on its own, so the key is reported
    // whenever the field changed.
    chat_reset = true;
    if (*parse_shortcut(settings.voiceHotkey) == *parse_shortcut(settings.chatHotkey)) {
      settings.voiceHotkey = defaults.voiceHotkey;
      voice_reset = true;
    }
  }
  // The keys are pushed only after the duplicate test, so each shortcut key appears at most once,
  // voice before chat.
  if (voice_reset) reset.push_back("voiceHotkey");
  if (chat_reset) reset.push_back("chatHotkey");
  // An over-long game name is replaced whole by the default, not shortened.
  if (base::count_scalar_values(settings.gameName) > kMaxGameNameLength) {
    settings.gameName = defaults.gameName;
    reset.push_back("gameName");
  }
  if (!check_game_keys(settings.gamePttHotkey).ok()) {
    settings.gamePttHotkey = defaults.gamePttHotkey;
    reset.push_back("gamePttHotkey");
  }
  if (!check_game_keys(settings.gameChatHotkey).ok()) {
    settings.gameChatHotkey = defaults.gameChatHotkey;
    reset.push_back("gameChatHotkey");
  }
  if (base::count_scalar_values(settings.apiKey) > kMaxApiKeyLength) {
    settings.apiKey = defaults.apiKey;
    reset.push_back("apiKey");
  }
  if (!is_supported_voice(settings.voice)) {
    settings.voice = defaults.voice;
    reset.push_back("voice");
  }
  if (!is_known_vibe(settings.vibe)) {
    settings.vibe = defaults.vibe;
    reset.push_back("vibe");
  }
  if (base::count_scalar_values(settings.customPrompt) > kMaxCustomPromptLength) {
    settings.customPrompt = defaults.customPrompt;
    reset.push_back("customPrompt");
  }
  // Device and model names are left as they are. The returned views point at string literals, so
  // they stay valid after the call.
  return reset;
}

}  // namespace quorvane
