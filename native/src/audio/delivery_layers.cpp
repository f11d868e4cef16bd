/*
 * Fetches the program's managed sound system and key layer from the application state and bundles
 * them for playback.
 */
#include "audio/delivery_layers.hpp"

#include "audio/host.hpp"
#include "automation/hold_game_shortcut.hpp"

namespace quorvane {

std::shared_ptr<keys::Keyboard> key_layer(const desktop::App& app) {
  return app.state<keys::Keyboard>();
}

PlaybackLayers playback_layers(const desktop::App& app) {
  PlaybackLayers layers;
  layers.audio = app.state<audio::Host>();
  // With no managed keyboard, hold_keys keeps its default value.
  if (auto keyboard = key_layer(app)) layers.hold_keys = hold_shortcut_with(std::move(keyboard));
  return layers;
}

}  // namespace quorvane
