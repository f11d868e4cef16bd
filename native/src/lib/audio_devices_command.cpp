#include "lib/audio_devices_command.hpp"

#if __has_include("settings/audio_devices.hpp")
#include "settings/audio_devices.hpp"
#define QUORVANE_HAS_DEVICE_LISTING 1
#endif

namespace quorvane {

void spawn_list_audio_devices(const desktop::App& app, desktop::Reply reply) {
#ifdef QUORVANE_HAS_DEVICE_LISTING
  app.runtime().spawn([app, reply] {
    // The audio layer the application manages; none means no sound system, hence no devices.
    // The reply comes from the enumeration's end; this worker does not wait for it.
    list_audio_devices_on(app.runtime(), app.state<audio::Host>(),
                          [reply](base::Result<AudioDeviceList> listed) {
                            if (!listed) {
                              reply.reject(listed.error());
                              return;
                            }
                            // ordered: the page gets field order
                            reply.resolve(audio_device_list_json(*listed));
                          });
  });
#else
  app.runtime().spawn(
      [reply] { reply.reject("Could not list input devices: this build has no audio layer."); });
#endif
}

}  // namespace quorvane
