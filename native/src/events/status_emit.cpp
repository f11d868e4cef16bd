/*
 * Builds each event payload with the ordered JSON helpers and hands it to the app's emitter. Every
 * emission result is discarded, so a failed send never stops the caller.
 */
#include "base/utf8.hpp"
#include "events/status_events.hpp"

namespace quorvane {

void emit_status(const desktop::App& app, Phase phase, std::string_view message,
                 std::optional<TranslationMode> mode) {
  const AppStatusPayload payload{std::string(phase_name(phase)), std::string(message), mode};
  (void)app.emit(kAppStatusEvent, to_json(payload));  // ordered: keys reach the page in field order
}

void emit_translation(const desktop::App& app, const TranslationPayload& payload) {
  (void)app.emit(kTranslationEvent, to_json(payload));
}

void report_error(const desktop::App& app, std::string_view message) {
  (void)app.emit(kAppErrorEvent, desktop::Json(base::sanitize_utf8(message)));
  // Sent after "app-error" with the raw message; the status payload sanitizes it again.
  emit_status(app, Phase::Error, message, std::nullopt);
}

}  // namespace quorvane
