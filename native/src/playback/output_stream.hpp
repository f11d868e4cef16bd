#pragma once
// One output stream of a playback: built paused, with the counters its callback shares with the
// waiting playback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/host.hpp"
#include "base/result.hpp"
#include "playback/completion_channel.hpp"
#include "playback/convert_for_output.hpp"

namespace quorvane {

struct PlaybackStream {
  std::unique_ptr<audio::Stream> stream;
  std::shared_ptr<std::atomic<std::size_t>> position;
  std::shared_ptr<std::atomic<bool>> done;
  std::shared_ptr<CompletionChannel> completion;
};

base::Result<PlaybackStream> build_output_stream(audio::Device& device,
                                                 const audio::StreamConfig& config,
                                                 ConvertedSamples samples);

// The output callback for each served format: hands out the next converted samples, silence
// past the end, and signals completion once when the last sample has been handed out.
struct OutputCallbackState {
  std::shared_ptr<std::atomic<std::size_t>> position;
  ConvertedSamples samples;
  std::shared_ptr<std::atomic<bool>> done;
  std::shared_ptr<CompletionChannel::Sender> sender;
};
void on_output_data(const OutputCallbackState& state, std::span<float> buffer);
void on_output_data(const OutputCallbackState& state, std::span<std::int16_t> buffer);
void on_output_data(const OutputCallbackState& state, std::span<std::uint16_t> buffer);
void on_output_stream_error(const std::string& device_name, const std::string& error);

std::int16_t output_sample_i16(float x);
std::uint16_t output_sample_u16(float x);

}  // namespace quorvane
