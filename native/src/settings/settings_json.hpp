#pragma once
// The JSON form of AppSettings: the compact form of command replies, the pretty form of the
// settings file, the strict reader of that file and the reader of already-parsed values.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

inline constexpr std::size_t kAppSettingsFieldCount = 17;

// The field number 1 to 17 of a JSON key (exact, case-sensitive), or nothing for a key to ignore.
std::optional<std::size_t> app_settings_field_index(std::string_view key);

// One object with all 17 members in field order. Malformed UTF-8 in a text is written as U+FFFD,
// so neither writer fails.
std::string serialize_app_settings(const AppSettings& settings);         // no whitespace
std::string serialize_app_settings_pretty(const AppSettings& settings);  // the settings file

// Reads the text of the settings file: one object or array, nothing but whitespace around it.
// Missing members take the defaults, unknown ones are ignored, a repeated known key fails.
// Errors end with the position ("at line L column C") and never quote a string's contents.
base::Result<AppSettings> deserialize_app_settings(std::string_view text);

// Readers of an already-parsed value; errors as above, without a position.
base::Result<AppSettings> app_settings_from_object(const nlohmann::json::object_t& members);
base::Result<AppSettings> app_settings_from_array(const nlohmann::json::array_t& elements);

// Picks the argument `settings` of an update_settings invocation (an object of arguments). The
// error is the cause only; the command wraps it in the framework's invalid-argument message.
base::Result<AppSettings> settings_argument(const nlohmann::json& args);

}  // namespace quorvane
