/*
 * A table-driven description of AppSettings for the JSON code. Each entry pairs a JSON key with a
 * member pointer, so code can loop over kFields in order and reach each member by visiting its
 * variant. The helpers build the error texts for wrong values.
 */
#pragma once
// The 17 fields of AppSettings in their JSON order, and the words the readers use about values.
// Internal to the settings JSON code.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "settings/app_settings.hpp"

namespace quorvane::settings_fields {

using Member =
    std::variant<std::uint32_t AppSettings::*, std::string AppSettings::*, bool AppSettings::*>;

struct Field {
  std::string_view key;
  Member member;
};

// Entries follow AppSettings' declaration order, which is its JSON order. Adding an entry without
// raising the size 17 does not compile.
inline const std::array<Field, 17> kFields = {{
    {"version", &AppSettings::version},
    {"voiceHotkey", &AppSettings::voiceHotkey},
    {"chatHotkey", &AppSettings::chatHotkey},
    {"gameName", &AppSettings::gameName},
    {"gamePttHotkey", &AppSettings::gamePttHotkey},
    {"gameChatHotkey", &AppSettings::gameChatHotkey},
    {"inputDevice", &AppSettings::inputDevice},
    {"outputDevice", &AppSettings::outputDevice},
    {"hearOutput", &AppSettings::hearOutput},
    {"showPopup", &AppSettings::showPopup},
    {"apiKey", &AppSettings::apiKey},
    {"voice", &AppSettings::voice},
    {"vibe", &AppSettings::vibe},
    {"customPrompt", &AppSettings::customPrompt},
    {"translationModel", &AppSettings::translationModel},
    {"transcriptionModel", &AppSettings::transcriptionModel},
    {"ttsModel", &AppSettings::ttsModel},
}};

// The words placed after "expected" in the error messages.
inline constexpr std::string_view kExpectRecord = "struct AppSettings";
inline constexpr std::string_view kExpectText = "a string";
inline constexpr std::string_view kExpectFlag = "a boolean";
inline constexpr std::string_view kExpectVersion = "a 32-bit unsigned integer";
inline constexpr std::string_view kTooManyElements =
    "invalid length: the array has more than 17 elements";
// Number literals longer than this are described without their digits.
inline constexpr std::size_t kMaxQuotedNumber = 40;

// invalid_type("integer `3`", kExpectFlag) gives "invalid type: integer `3`, expected a boolean".
inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

inline std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// "integer `12`"; a very long number is not repeated in full.
inline std::string number_description(bool integral, std::string_view literal) {
  // "1.5" gives "floating point `1.5`", while a 41-character integer literal gives "a long
  // integer".
  if (literal.size() > kMaxQuotedNumber) {
    return integral ? "a long integer" : "a long floating point number";
  }
  return (integral ? "integer `" : "floating point `") + std::string(literal) + "`";
}

}  // namespace quorvane::settings_fields
