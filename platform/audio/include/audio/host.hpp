#pragma once
// The audio layer: devices, their default configuration, and input and output streams whose
// callbacks run on the layer's own threads. Every failure carries a one-line description.
//
// Streams serve three sample formats (signed 16-bit, unsigned 16-bit, 32-bit float); a stream's
// data callback must be the alternative for the configuration's format. A stream is built
// paused; play() starts it; destroying it stops it, and no callback runs once the destructor has
// returned.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/sample_format.hpp"
#include "base/result.hpp"

namespace audio {

enum class Direction { Capture, Render };

// One block of interleaved samples as the device delivers them.
using InputCallback = std::variant<std::function<void(std::span<const std::int16_t>)>,
                                   std::function<void(std::span<const std::uint16_t>)>,
                                   std::function<void(std::span<const float>)>>;
// A buffer of interleaved sample slots that the callback must fill completely.
using OutputCallback = std::variant<std::function<void(std::span<std::int16_t>)>,
                                    std::function<void(std::span<std::uint16_t>)>,
                                    std::function<void(std::span<float>)>>;
// A failure of a running stream, described in one line.
using ErrorCallback = std::function<void(const std::string& description)>;

class Stream {
 public:
  virtual ~Stream() = default;
  virtual base::Status play() = 0;
  // Output streams: stop asking for samples and wait until everything already handed over has
  // been played by the device. Input streams have nothing to drain and succeed at once.
  virtual base::Status drain(std::chrono::milliseconds time_out) = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual Direction direction() const = 0;
  // The display name, the same text the device listing reports.
  virtual base::Result<std::string> name() const = 0;
  virtual base::Result<StreamConfig> default_input_config() const = 0;
  virtual base::Result<StreamConfig> default_output_config() const = 0;
  virtual base::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                                   InputCallback data,
                                                                   ErrorCallback error) = 0;
  virtual base::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                                    OutputCallback data,
                                                                    ErrorCallback error) = 0;
};

using DevicePtr = std::shared_ptr<Device>;

class Host {
 public:
  virtual ~Host() = default;
  // Every device, capture devices first, each group in the layer's order.
  virtual base::Result<std::vector<DevicePtr>> devices() = 0;
  virtual base::Result<std::vector<DevicePtr>> input_devices() = 0;
  // Null when there is none (or the layer cannot say).
  virtual DevicePtr default_input_device() = 0;
  virtual DevicePtr default_output_device() = 0;
};

// Which format an input or output callback alternative serves.
SampleFormat callback_format(const InputCallback& callback);
SampleFormat callback_format(const OutputCallback& callback);

}  // namespace audio
