#pragma once
// The device listing behind the list_audio_devices command: the microphones and output devices
// by name, sorted and without repeats, and the system defaults.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio/host.hpp"
#include "base/result.hpp"
#include "desktop/runtime.hpp"

namespace quorvane {

struct AudioDeviceList {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::optional<std::string> defaultInput;
  std::optional<std::string> defaultOutput;

  bool operator==(const AudioDeviceList&) const = default;
};

// {"inputs":[…],"outputs":[…],"defaultInput":…,"defaultOutput":…}, keys in this order.
nlohmann::ordered_json audio_device_list_json(const AudioDeviceList& list);

// The enumeration itself; blocks on the audio layer. A null layer has no devices.
base::Result<AudioDeviceList> list_audio_devices_blocking(const std::shared_ptr<audio::Host>& host);

// Runs the enumeration on the runtime's blocking pool and hands its result to `done` when it has
// finished, on the pool's thread; returns at once, so a worker never waits for the audio layer.
// A job that ended abnormally gives "Could not finish listing audio devices: …".
void list_audio_devices_on(desktop::Runtime& runtime, std::shared_ptr<audio::Host> host,
                           std::function<void(base::Result<AudioDeviceList>)> done);

}  // namespace quorvane
