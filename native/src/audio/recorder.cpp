#include "audio/recorder.hpp"

#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"

namespace quorvane {

namespace {

constexpr const char* kBusy = "Please wait for the current translation to finish.";

// The capture device named by the setting, compared byte for byte, untrimmed; the trimmed text
// only decides whether a device is named at all. Devices whose name cannot be read are skipped.
base::Result<audio::DevicePtr> choose_microphone(audio::Host& host, const std::string& setting) {
  if (!base::trim_white_space(setting).empty()) {
    auto devices = host.input_devices();
    if (!devices) return base::fail("Could not list microphones: " + devices.error());
    for (const auto& device : *devices) {
      auto name = device->name();
      if (name && *name == setting) return device;
    }
  }
  return host.default_input_device();
}

template <class T>
audio::InputCallback microphone_callback(SharedSampleBuffer buffer) {
  return std::function<void(std::span<const T>)>(
      [buffer = std::move(buffer)](std::span<const T> block) {
        on_microphone_data(*buffer, block);
      });
}

base::Result<audio::InputCallback> callback_for(audio::SampleFormat format,
                                                const SharedSampleBuffer& buffer) {
  switch (format) {
    case audio::SampleFormat::I16:
      return microphone_callback<std::int16_t>(buffer);
    case audio::SampleFormat::U16:
      return microphone_callback<std::uint16_t>(buffer);
    case audio::SampleFormat::F32:
      return microphone_callback<float>(buffer);
    default:
      return base::fail("Unsupported microphone sample format: " +
                        std::string(audio::sample_format_name(format)));
  }
}

// Each block is copied into the buffer's blocks, which never move what they hold, so a long
// hold costs the same per block at its end as at its start; the samples' lock is held for the copy
// only. The WAV is then built from the copied samples under its own lock.
template <class T>
void append_block(SampleBuffer& buffer, std::span<const T> block) {
  while (!block.empty()) {
    std::span<const float> copied;
    std::size_t at = 0;
    {
      PoisonableMutex::Guard guard(buffer.mutex);
      if (guard.poisoned()) return;
      at = buffer.samples.size();
      const std::span<float> room = buffer.samples.room(block.size());
      std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(room.size()),
                     room.begin(), [](T v) { return microphone_sample(v); });
      buffer.samples.commit(room.size());
      copied = room;
    }
    block = block.subspan(copied.size());
    PoisonableMutex::Guard guard(buffer.wav_mutex);
    // A WAV that missed samples is made again from them at the end.
    if (!guard.poisoned() && buffer.wav.samples_seen() == at) buffer.wav.add(copied);
  }
}

}  // namespace

void start_recording_with(AudioState& state, const RecorderServices& services,
                          TranslationMode mode) {
  if (state.busy.load()) return services.report_error(kBusy);

  auto settings = services.current_settings();
  if (!settings) return services.report_error(settings.error());

  if (base::trim_white_space(settings->apiKey).empty()) {
    return services.report_error("Add your OpenAI API key in Settings before translating.");
  }

  // Held to the end: the release of the shortcut is handled only after the take has started
  // and its status has gone out.
  PoisonableMutex::Guard guard(state.current_mutex);
  if (guard.poisoned()) return services.report_error("The recorder is temporarily unavailable.");
  if (state.current) return;

  audio::DevicePtr device;
  if (services.audio) {
    auto chosen = choose_microphone(*services.audio, settings->inputDevice);
    if (!chosen) return services.report_error(chosen.error());
    device = *chosen;
  }
  if (!device) return services.report_error("No microphone is available.");

  auto config = device->default_input_config();
  if (!config)
    return services.report_error("Could not configure the microphone: " + config.error());

  auto buffer = std::make_shared<SampleBuffer>(config->channels, config->sample_rate);

  auto callback = callback_for(config->format, buffer);
  if (!callback) return services.report_error(callback.error());

  auto stream =
      device->build_input_stream(*config, std::move(*callback), on_microphone_stream_error);
  if (!stream) return services.report_error("Could not start the microphone: " + stream.error());

  if (auto played = (*stream)->play(); !played) {
    stream->reset();
    return services.report_error("Could not start listening: " + played.error());
  }
  const auto started_at = std::chrono::steady_clock::now();

  state.current = Recording{std::move(*stream),  started_at,       std::move(buffer),
                            config->sample_rate, config->channels, mode};
  services.emit_recording_status("Listening…", mode);
}

void stop_recording_with(AudioState& state, const RecorderServices& services,
                         TranslationMode mode) {
  std::optional<Recording> taken;
  {
    PoisonableMutex::Guard guard(state.current_mutex);
    if (!guard.poisoned() && state.current && state.current->mode == mode) {
      taken = std::move(state.current);
      state.current.reset();
    }
  }
  if (!taken) return;

  // Capture stops here: once the stream is gone no block arrives, so the buffer is complete.
  taken->stream.reset();

  bool expected = false;
  if (!state.busy.compare_exchange_strong(expected, true)) {
    services.report_error(kBusy);
    return;
  }
  services.spawn_translation(CapturedTake{taken->started_at, std::move(taken->samples),
                                          taken->sample_rate, taken->channels, taken->mode});
}

void on_microphone_data(SampleBuffer& buffer, std::span<const std::int16_t> block) {
  append_block(buffer, block);
}
void on_microphone_data(SampleBuffer& buffer, std::span<const std::uint16_t> block) {
  append_block(buffer, block);
}
void on_microphone_data(SampleBuffer& buffer, std::span<const float> block) {
  append_block(buffer, block);
}

void on_microphone_stream_error(const std::string& error) {
  const std::string line = "Microphone stream error: " + error + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace quorvane
