#pragma once
// The audio layer on PulseAudio (PipeWire serves the same API). Device names are the
// descriptions; capture devices are the sources that are not monitors, and a monitor is never
// the default input.

#include <chrono>
#include <memory>
#include <string>

#include "audio/host.hpp"

namespace audio::pulse {

struct PulseOptions {
  // Bound on every call that waits for the sound server.
  std::chrono::milliseconds time_out{5000};
  // Leave the server's buffering as it is (for measuring against it): record fragments of about
  // two seconds and a playback buffer as long. The layer's own choice is 20 ms fragments and a
  // 500 ms playback buffer, topped up in 20 ms steps.
  bool server_default_buffering = false;
  std::string application_name = "Quorvane";
};

std::shared_ptr<Host> make_pulse_host(PulseOptions options = {});

}  // namespace audio::pulse
