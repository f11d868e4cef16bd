/*
 * Declares the device target a stream connects to and the two functions that open a capture or
 * playback stream on a shared connection. Either returns a failure when the callback's sample type
 * does not match the configuration's format.
 */
#pragma once
// Input and output streams on one sound server connection.

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

#include "audio/host.hpp"
#include "audio/pulse/pulse_host.hpp"
#include "connection.hpp"

namespace audio::pulse {

struct StreamTarget {
  std::string device;  // the server's name of the source or sink
  // Used as the stream's channel map only when its channel count matches the one requested.
  pa_channel_map channel_map;
};

base::Result<std::unique_ptr<Stream>> open_record_stream(std::shared_ptr<Connection> connection,
                                                         const PulseOptions& options,
                                                         const StreamTarget& target,
                                                         const StreamConfig& config,
                                                         InputCallback data, ErrorCallback error);

base::Result<std::unique_ptr<Stream>> open_playback_stream(
    std::shared_ptr<Connection> connection, const PulseOptions& options, const StreamTarget& target,
    const StreamConfig& config, OutputCallback data, ErrorCallback error);

}  // namespace audio::pulse
