/*
 * Builds a playback's output stream for one device and sample format. build_output_stream creates
 * the shared position counter, done flag and completion channel, and puts them with the converted
 * samples into one callback state. It then picks the callback by the stream's format. The playback
 * keeps the same counters through PlaybackStream, while each callback call claims its slice from
 * the shared position and converts it to the device's sample type.
 */
#include "playback/output_stream.hpp"

#include <algorithm>
#include <cstdio>

namespace quorvane {

namespace {

// The unused second parameter is a type tag: fill passes T{} so that the overload matching the
// buffer type does the conversion.
float to_device(float x, float) { return x; }
std::int16_t to_device(float x, std::int16_t) { return output_sample_i16(x); }
std::uint16_t to_device(float x, std::uint16_t) { return output_sample_u16(x); }

template <class T>
void fill(const OutputCallbackState& state, std::span<T> buffer) {
  const std::size_t n = buffer.size();
  // fetch_add claims the next n positions atomically, and the position keeps growing past the end.
  const std::size_t p = state.position->fetch_add(n);
  const auto& samples = *state.samples;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t index = p + i;
    buffer[i] = to_device(index < samples.size() ? samples[index] : 0.0f, T{});
  }
  // Fires once. With 1000 samples and 256-sample buffers, the call at position 768 reaches 1024
  // and sends, and the done exchange stops later calls from sending again.
  if (p + n >= samples.size() && !state.done->exchange(true)) state.sender->send();
}

template <class T>
audio::OutputCallback callback_of(OutputCallbackState state) {
  // The Sender lives in this captured state, so once every copy of the callback is destroyed the
  // channel closes.
  return std::function<void(std::span<T>)>(
      [state = std::move(state)](std::span<T> buffer) { on_output_data(state, buffer); });
}

}  // namespace

std::int16_t output_sample_i16(float x) {
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

std::uint16_t output_sample_u16(float x) {
  // Maps −1…1 onto 0…65535 with truncation: −1 gives 0, 0 gives 32767 and 1 gives 65535.
  return static_cast<std::uint16_t>((std::clamp(x, -1.0f, 1.0f) + 1.0f) * 0.5f * 65535.0f);
}

void on_output_data(const OutputCallbackState& state, std::span<float> buffer) {
  fill(state, buffer);
}
void on_output_data(const OutputCallbackState& state, std::span<std::int16_t> buffer) {
  fill(state, buffer);
}
void on_output_data(const OutputCallbackState& state, std::span<std::uint16_t> buffer) {
  fill(state, buffer);
}

void on_output_stream_error(const std::string& device_name, const std::string& error) {
  const std::string line = device_name + " stream error: " + error + "\n";
  std::fputs(line.c_str(), stderr);
}

base::Result<PlaybackStream> build_output_stream(audio::Device& device,
                                                 const audio::StreamConfig& config,
                                                 ConvertedSamples samples) {
  auto position = std::make_shared<std::atomic<std::size_t>>(0);
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto completion = std::make_shared<CompletionChannel>();
  auto name = device.name();
  std::string device_name = name ? *name : std::string("Audio output");

  OutputCallbackState state{position, std::move(samples), done,
                            std::make_shared<CompletionChannel::Sender>(completion)};
  audio::OutputCallback callback;
  switch (config.format) {
    case audio::SampleFormat::F32:
      callback = callback_of<float>(std::move(state));
      break;
    case audio::SampleFormat::I16:
      callback = callback_of<std::int16_t>(std::move(state));
      break;
    case audio::SampleFormat::U16:
      callback = callback_of<std::uint16_t>(std::move(state));
      break;
    default:
      return base::fail("Unsupported output sample format: " +
                        std::string(audio::sample_format_name(config.format)));
  }
  auto stream = device.build_output_stream(
      config, std::move(callback),
      [device_name](const std::string& error) { on_output_stream_error(device_name, error); });
  if (!stream) return base::fail("Could not create audio output: " + stream.error());
  return PlaybackStream{std::move(*stream), std::move(position), std::move(done),
                        std::move(completion)};
}

}  // namespace quorvane
