#pragma once
// Microphone capture: a held push-to-talk shortcut becomes a take. The functions here take what
// they need of the application as RecorderServices; recording_control.cpp wires them to it.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/audio_state.hpp"
#include "audio/host.hpp"
#include "base/result.hpp"
#include "settings/app_settings.hpp"

namespace quorvane {

struct RecorderServices {
  std::shared_ptr<audio::Host> audio;  // null: no sound system at all
  std::function<base::Result<AppSettings>()> current_settings;
  // The "recording" status with its message and the take's mode.
  std::function<void(std::string_view message, TranslationMode mode)> emit_recording_status;
  std::function<void(const std::string& message)> report_error;
  // Starts the translation of a take; nobody waits for it.
  std::function<void(CapturedTake take)> spawn_translation;
};

void start_recording_with(AudioState& state, const RecorderServices& services,
                          TranslationMode mode);
void stop_recording_with(AudioState& state, const RecorderServices& services, TranslationMode mode);

// The input callbacks: each block is appended to the buffer as 32-bit floats.
void on_microphone_data(SampleBuffer& buffer, std::span<const std::int16_t> block);
void on_microphone_data(SampleBuffer& buffer, std::span<const std::uint16_t> block);
void on_microphone_data(SampleBuffer& buffer, std::span<const float> block);
void on_microphone_stream_error(const std::string& error);

inline float microphone_sample(std::int16_t v) { return static_cast<float>(v) / 32767.0f; }
inline float microphone_sample(std::uint16_t v) {
  return (static_cast<float>(v) / 65535.0f) * 2.0f - 1.0f;
}
inline float microphone_sample(float v) { return v; }

}  // namespace quorvane
