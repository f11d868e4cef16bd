#pragma once
// What the engine tells the pages: the phase of the current take ("app-status"), a failure
// ("app-error") and the result of a take ("translation"). Payloads are written as compact JSON
// with their keys in field order; text that is not valid UTF-8 is written with U+FFFD in place
// of the malformed bytes, so an odd device name or system message never makes an event vanish.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"
#include "events/translation_mode.hpp"

namespace quorvane {

inline constexpr std::string_view kAppStatusEvent = "app-status";
inline constexpr std::string_view kAppErrorEvent = "app-error";
inline constexpr std::string_view kTranslationEvent = "translation";

// The phases of a take, in the order a take passes through them.
enum class Phase { Recording, Transcribing, Translating, Sending, Speaking, Ready, Error };

std::string_view phase_name(Phase phase);
// The message that goes with a phase ("Listening…"); empty for Error, whose message is the
// failure itself.
std::string_view phase_message(Phase phase);

struct AppStatusPayload {
  std::string phase;
  std::string message;
  std::optional<TranslationMode> mode;
};

struct TranslationPayload {
  std::string transcript;
  std::string translation;
  TranslationMode mode;
};

nlohmann::ordered_json to_json(const AppStatusPayload& payload);
nlohmann::ordered_json to_json(const TranslationPayload& payload);
// The compact JSON text of a payload, as it is written for the page.
std::string payload_text(const AppStatusPayload& payload);
std::string payload_text(const TranslationPayload& payload);

// Emits "app-status". A failed emission is dropped: the caller's work goes on.
void emit_status(const desktop::App& app, Phase phase, std::string_view message,
                 std::optional<TranslationMode> mode);
// Emits "translation" once per take, after the rewrite and before its delivery.
void emit_translation(const desktop::App& app, const TranslationPayload& payload);
// Every failure the user is to see: "app-error" with the message, then "app-status" with the
// phase "error", the same message and no mode; the second is sent whatever became of the first.
void report_error(const desktop::App& app, std::string_view message);

}  // namespace quorvane
