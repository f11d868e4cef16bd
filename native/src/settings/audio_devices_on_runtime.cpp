#include "settings/audio_devices.hpp"

namespace quorvane {

base::Result<AudioDeviceList> list_audio_devices_on(desktop::Runtime& runtime,
                                                    std::shared_ptr<audio::Host> host) {
  auto joined = runtime.run_blocking<base::Result<AudioDeviceList>>(
      [host = std::move(host)] { return list_audio_devices_blocking(host); });
  if (!joined) return base::fail("Could not finish listing audio devices: " + joined.error());
  return std::move(*joined);
}

}  // namespace quorvane
