#pragma once
// The platform layers a take is delivered through, as the program manages them: the sound
// system for playback and the key-simulation layer for the push-to-talk hold and chat typing.

#include <memory>

#include "desktop/app.hpp"
#include "keys/keyboard.hpp"
#include "playback/play_speech.hpp"

namespace quorvane {

// Null when the program manages none (no key simulation: nothing is pressed, chat cannot type).
std::shared_ptr<keys::Keyboard> key_layer(const desktop::App& app);

// Playback on the managed sound system, holding the push-to-talk keys on the managed key layer.
PlaybackLayers playback_layers(const desktop::App& app);

}  // namespace quorvane
