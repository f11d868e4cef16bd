#pragma once
// list_audio_devices: the enumeration runs on the runtime's blocking pool and replies when done.

#include "desktop/app.hpp"

namespace quorvane {

// Hands the command to the asynchronous runtime; returns at once.
void spawn_list_audio_devices(const desktop::App& app, desktop::Reply reply);

}  // namespace quorvane
