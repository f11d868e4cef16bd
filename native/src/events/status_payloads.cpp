/*
 * Maps each phase to its wire name and user message through one table indexed by the enum value.
 * Both payload kinds are written as ordered JSON objects whose text fields pass through UTF-8
 * sanitizing. payload_text dumps those same objects as compact text.
 */
#include "base/utf8.hpp"
#include "events/status_events.hpp"

namespace quorvane {
namespace {

struct PhaseRow {
  Phase phase;
  std::string_view name;
  std::string_view message;
};

// Rows must stay in the enum's declaration order because row() indexes by the enum value:
// Phase::Sending (3) reads the fourth row, and reordering either list would pair phases with the
// wrong names.
constexpr PhaseRow kPhases[] = {
    {Phase::Recording, "recording", "Listening\u2026"},
    {Phase::Transcribing, "transcribing", "Transcribing your speech\u2026"},
    {Phase::Translating, "translating", "Rewriting the message\u2026"},
    {Phase::Sending, "sending", "Sending translated chat\u2026"},
    {Phase::Speaking, "speaking", "Generating translated voice\u2026"},
    {Phase::Ready, "ready", "Ready"},
    {Phase::Error, "error", ""},
};

const PhaseRow& row(Phase phase) { return kPhases[static_cast<int>(phase)]; }

nlohmann::ordered_json mode_json(std::optional<TranslationMode> mode) {
  // No mode becomes JSON null, so the "mode" key is present in every payload.
  if (!mode) return nullptr;
  return std::string(translation_mode_name(*mode));
}

std::string compact(const nlohmann::ordered_json& value) {
  // Indent -1 gives a single line with no added whitespace, and the replace handler writes invalid
  // UTF-8 as U+FFFD instead of making dump throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string_view phase_name(Phase phase) { return row(phase).name; }
std::string_view phase_message(Phase phase) { return row(phase).message; }

nlohmann::ordered_json to_json(const AppStatusPayload& payload) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["phase"] = base::sanitize_utf8(payload.phase);
  json["message"] = base::sanitize_utf8(payload.message);
  json["mode"] = mode_json(payload.mode);
  return json;
}

nlohmann::ordered_json to_json(const TranslationPayload& payload) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["transcript"] = base::sanitize_utf8(payload.transcript);
  json["translation"] = base::sanitize_utf8(payload.translation);
  json["mode"] = mode_json(payload.mode);
  return json;
}

std::string payload_text(const AppStatusPayload& payload) { return compact(to_json(payload)); }
std::string payload_text(const TranslationPayload& payload) { return compact(to_json(payload)); }

}  // namespace quorvane
