/*
 * Runs the enumeration as a blocking-pool job and passes its result to done.
 */
#include "settings/audio_devices.hpp"

namespace quorvane {

void list_audio_devices_on(desktop::Runtime& runtime, std::shared_ptr<audio::Host> host,
                           std::function<void(base::Result<AudioDeviceList>)> done) {
  runtime.run_blocking_then<base::Result<AudioDeviceList>>(
      [host = std::move(host)] { return list_audio_devices_blocking(host); },
      [done = std::move(done)](base::Result<base::Result<AudioDeviceList>> joined) {
        // joined fails when the job itself did not finish; otherwise the enumeration's own result
        // goes through unchanged.
        if (!joined) {
          done(base::fail("Could not finish listing audio devices: " + joined.error()));
          return;
        }
        done(std::move(*joined));
      });
}

}  // namespace quorvane
