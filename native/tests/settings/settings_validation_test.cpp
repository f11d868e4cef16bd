/*
 * Tests for the settings checks: validate_settings must accept sound records and report only the
 * first failing check, reset_invalid_settings must put failing fields back to their defaults so
 * the record then passes, and check_text_lengths must hold each text field to its limit. Each case
 * starts from default_settings() and applies one Change lambda, so a case differs from the
 * defaults only in what it sets. The order of expected messages fixes the order in which the
 * checks run.
 */
#include "settings/settings_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using quorvane::AppSettings;
using quorvane::default_settings;
using quorvane::validate_settings;

using Change = std::function<void(AppSettings&)>;

// Joins `count` copies of `unit`; a count of zero gives an empty string.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(unit);
  return out;
}

// Holds the message for a simulated key made only of "+", shared by the failing-check case that
// uses it.
const std::string kUnsupportedPlus = "A simulated shortcut must contain at least one key.";

// Each lambda is checked on a fresh copy of the defaults; the loop reports the case index with the
// error so a failure names its case. The blank game push-to-talk keys, spaced lower-case hotkeys
// and an empty API key are all expected to pass.
TEST(ValidateSettings, AcceptsSoundRecords) {
  const Change cases[] = {
      [](AppSettings&) {},
      [](AppSettings& s) { s.chatHotkey = "Ctrl+Shift+C"; },
      [](AppSettings& s) { s.voiceHotkey = " ctrl + shift + v "; },
      [](AppSettings& s) { s.gamePttHotkey = "   "; },
      [](AppSettings& s) { s.gamePttHotkey = "Ctrl+Shift+T"; },
      [](AppSettings& s) { s.gameChatHotkey = "Enter"; },
      [](AppSettings& s) { s.gameName = repeat("\xC3\xA9", 80); },  // 160 bytes, 80 characters
      [](AppSettings& s) { s.gameName = repeat("a", 80); },
      [](AppSettings& s) { s.customPrompt = repeat("x", 12000); },
      [](AppSettings& s) { s.apiKey = repeat("k", 500); },
      [](AppSettings& s) { s.apiKey = ""; },
      [](AppSettings& s) { s.voice = "cedar"; },
      [](AppSettings& s) { s.vibe = "pirate"; },
      [](AppSettings& s) { s.vibe = "none"; },
      // Nothing looks at these.
      [](AppSettings& s) {
        s.version = 99;
        s.inputDevice = " ";
        s.outputDevice = "\xF0\x9F\x94\x8A";
        s.translationModel = "";
      },
  };
  // A new default record each time keeps one case from leaking into the next.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    AppSettings settings = default_settings();
    cases[i](settings);
    const auto result = validate_settings(settings);
    EXPECT_TRUE(result.ok()) << "case " << i << ": " << result.error();
  }
}

// When several fields are bad, the message must be the one from the earliest check: emptiness,
// then parsing the voice and then the chat shortcut, then distinctness, then the game keys, game
// name, prompt, API key, voice and vibe.
TEST(ValidateSettings, ReportsTheFirstFailingCheck) {
  struct Case {
    Change change;
    std::string error;
  } cases[] = {
      {[](AppSettings& s) {
         // A blank voice shortcut counts as empty, and emptiness is reported before the malformed
         // chat shortcut is parsed.
         s.voiceHotkey = "   ";
         s.chatHotkey = "Ctrl++";
       },
       "Voice and chat shortcuts cannot be empty."},
      {[](AppSettings& s) { s.chatHotkey = ""; }, "Voice and chat shortcuts cannot be empty."},
      {[](AppSettings& s) {
         // The voice shortcut is parsed before the chat one, so only "Bogus" is named although
         // every later field is also bad.
         s.voiceHotkey = "Ctrl+Bogus";
         s.chatHotkey = "Ctrl+";
         s.gamePttHotkey = "+";
         s.gameName = repeat("a", 81);
         s.voice = "Onyx";
         s.vibe = "None";
       },
       "Invalid shortcut \xE2\x80\x9C"
       "Ctrl+Bogus\xE2\x80\x9D: unknown key name "
       "\xE2\x80\x9C"
       "Bogus\xE2\x80\x9D"},
      {[](AppSettings& s) { s.chatHotkey = " Ctrl+G+Shift"; },
       "Invalid shortcut \xE2\x80\x9C Ctrl+G+Shift\xE2\x80\x9D: the main key must come last, "
       "once, after the modifiers"},
      {[](AppSettings& s) { s.chatHotkey = "Shift+Ctrl+G"; },
       "Voice and chat shortcuts must be different."},
      {[](AppSettings& s) { s.chatHotkey = "ctrl + shift + g"; },
       "Voice and chat shortcuts must be different."},
      {[](AppSettings& s) {
         // The test expects "Cmd" and "Super" to name the same modifier and the key case to be
         // ignored when the two shortcuts are compared.
         s.voiceHotkey = "Cmd+G";
         s.chatHotkey = "Super+g";
       },
       "Voice and chat shortcuts must be different."},
      {[](AppSettings& s) { s.gamePttHotkey = "+"; }, kUnsupportedPlus},
      {[](AppSettings& s) { s.gamePttHotkey = "Insert"; },
       "Unsupported simulated key \xE2\x80\x9CInsert\xE2\x80\x9D."},
      {[](AppSettings& s) {
         // The game chat key is checked before the game name, so F21 is reported and the long name
         // is not.
         s.gameChatHotkey = "Ctrl+F21";
         s.gameName = repeat("a", 81);
       },
       "Unsupported simulated key \xE2\x80\x9C"
       "F21\xE2\x80\x9D."},
      {[](AppSettings& s) { s.gameName = repeat("\xC3\xA9", 81); },
       "Game name must be 80 characters or fewer."},
      {[](AppSettings& s) { s.customPrompt = repeat("x", 12001); },
       "Custom prompt must be 12,000 characters or fewer."},
      {[](AppSettings& s) { s.apiKey = repeat("k", 501); }, "The API key is unexpectedly long."},
      {[](AppSettings& s) { s.voice = "Onyx"; }, "That voice is not supported."},
      {[](AppSettings& s) { s.voice = " onyx"; }, "That voice is not supported."},
      {[](AppSettings& s) { s.vibe = "None"; }, "That vibe is not supported."},
      {[](AppSettings& s) { s.vibe = ""; }, "That vibe is not supported."},
      {[](AppSettings& s) { s.vibe = "Pirate"; }, "That vibe is not supported."},
  };
  // Validation must leave the record unchanged; `before` is copied after the change so only
  // validate_settings can make them differ.
  for (const auto& c : cases) {
    AppSettings settings = default_settings();
    c.change(settings);
    const AppSettings before = settings;
    const auto result = validate_settings(settings);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(settings, before);
  }
}

// reset_invalid_settings returns the names of the fields it reset. After the reset the record must
// equal the defaults with only the `expected` changes applied, and it must then validate.
TEST(ResetInvalidSettings, ResetsOnlyFailingFieldsAndThenPasses) {
  struct Case {
    Change change;
    std::vector<std::string_view> reset;
    Change expected;  // applied to the defaults
  } cases[] = {
      {[](AppSettings& s) { s.apiKey = "sk-1"; }, {}, [](AppSettings& s) { s.apiKey = "sk-1"; }},
      {[](AppSettings& s) {
         // An empty voice shortcut is reset and the valid chat shortcut is kept.
         s.voiceHotkey = "";
         s.chatHotkey = "Alt+C";
       },
       {"voiceHotkey"},
       [](AppSettings& s) { s.chatHotkey = "Alt+C"; }},
      {[](AppSettings& s) {
         // When the two shortcuts clash only the chat one is reset and the voice one is kept.
         s.voiceHotkey = "Alt+V";
         s.chatHotkey = "alt+v";
       },
       {"chatHotkey"},
       [](AppSettings& s) { s.voiceHotkey = "Alt+V"; }},
      // The voice shortcut is the default chat one: both go back.
      {[](AppSettings& s) {
         s.voiceHotkey = "Ctrl+Shift+C";
         s.chatHotkey = "Ctrl+Shift+C";
       },
       {"voiceHotkey", "chatHotkey"},
       [](AppSettings&) {}},
      {[](AppSettings& s) {
         // Every field here fails except the game chat key "T", which survives. The names come
         // back in the order the test lists, with customPrompt last.
         s.gameName = repeat("a", 81);
         s.gamePttHotkey = "Insert";
         s.gameChatHotkey = "T";
         s.apiKey = repeat("k", 501);
         s.voice = "robot";
         s.vibe = "Pirate";
         s.customPrompt = repeat("x", 12001);
       },
       {"gameName", "gamePttHotkey", "apiKey", "voice", "vibe", "customPrompt"},
       [](AppSettings& s) { s.gameChatHotkey = "T"; }},
  };
  for (const auto& c : cases) {
    AppSettings settings = default_settings();
    c.change(settings);
    const auto reset = quorvane::reset_invalid_settings(settings);
    EXPECT_EQ(reset, c.reset);
    AppSettings expected = default_settings();
    c.expected(expected);
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(validate_settings(settings).ok());
  }
}

}  // namespace

namespace {

// Each limit lets its length through and refuses one character more, counted in characters:
// "é" is two bytes.
TEST(CheckTextLengths, EachTextUpToItsLimitAndNoFurther) {
  using quorvane::check_text_lengths;
  // A pointer to a string member lets one loop set and grow each field in turn.
  struct Case {
    std::string AppSettings::*field;
    std::size_t limit;
    std::string message;
  } cases[] = {
      {&AppSettings::voiceHotkey, 100, "Voice shortcut must be 100 characters or fewer."},
      {&AppSettings::chatHotkey, 100, "Chat shortcut must be 100 characters or fewer."},
      {&AppSettings::gamePttHotkey, 100, "Game push-to-talk keys must be 100 characters or fewer."},
      {&AppSettings::gameChatHotkey, 100, "Game chat keys must be 100 characters or fewer."},
      {&AppSettings::inputDevice, 500, "Input device name must be 500 characters or fewer."},
      {&AppSettings::outputDevice, 500, "Output device name must be 500 characters or fewer."},
      {&AppSettings::translationModel, 200,
       "Translation model name must be 200 characters or fewer."},
      {&AppSettings::transcriptionModel, 200,
       "Transcription model name must be 200 characters or fewer."},
      {&AppSettings::ttsModel, 200, "Speech model name must be 200 characters or fewer."},
  };
  // The defaults themselves must be within every limit.
  EXPECT_TRUE(check_text_lengths(default_settings()).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    AppSettings settings = default_settings();
    // `limit` copies of "é" fill the field to exactly its limit in characters, twice that in
    // bytes, and must still pass.
    settings.*c.field = repeat("\xC3\xA9", c.limit);
    EXPECT_TRUE(check_text_lengths(settings).ok());
    // One more character puts the field one over its limit, so it must be refused with that
    // field's own message.
    settings.*c.field += "x";
    const auto refused = check_text_lengths(settings);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.message);
  }
}

}  // namespace
