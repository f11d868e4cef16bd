/*
 * Plays one speech on the chosen output device, and also on the default device as a monitor when
 * the player wants to hear it and the chosen device is not the default. Both buffers are converted
 * and both streams built before the push-to-talk keys are held. The main stream is then waited for
 * up to the speech's duration plus grace, and the monitor gets a short extra wait. Keys are
 * released before any stream is torn down.
 */
#include "playback/play_speech.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "automation/hold_game_shortcut.hpp"
#include "base/utf8.hpp"
#include "playback/convert_for_output.hpp"
#include "playback/output_stream.hpp"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr Seconds kCompletionGrace{8.0};
constexpr Seconds kMonitorExtraWait{2.0};
// A floor on the drain time, so a stream still gets half a second to empty its buffer even after
// the deadline has passed.
constexpr auto kMinimumDrain = std::chrono::milliseconds(500);

// A guard that holds nothing, so release works the same way with or without keys.
class NoKeys : public keys::KeyGuard {};

std::optional<std::string> name_of(const audio::DevicePtr& device) {
  if (!device) return std::nullopt;
  auto name = device->name();
  if (!name) return std::nullopt;
  return *name;
}

base::Result<audio::DevicePtr> choose_output(audio::Host& host, const std::string& setting) {
  // A blank setting means the default device. Otherwise the first render device whose name exactly
  // equals the untrimmed setting is used, and if none matches, the default is used as well.
  if (!base::trim_white_space(setting).empty()) {
    auto devices = host.devices();
    if (!devices) return base::fail("Could not list output devices: " + devices.error());
    for (const auto& device : *devices) {
      if (device->direction() != audio::Direction::Render) continue;
      auto name = device->name();
      if (name && *name == setting) return device;
    }
  }
  return host.default_output_device();
}

std::chrono::milliseconds time_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(kMinimumDrain));
}

// Completion means the device has played the end: first the callback has handed out the last
// sample, then the stream's buffer has run out.
bool wait_until_played(PlaybackStream& playback, Clock::time_point deadline) {
  const auto outcome = playback.completion->wait_for(deadline - Clock::now());
  if (outcome != CompletionChannel::Outcome::Received) return false;
  // A Closed channel or a time-out counts as not played; only a Received completion goes on to
  // drain the device buffer.
  return playback.stream->drain(time_left(deadline)).ok();
}

}  // namespace

std::chrono::duration<double> completion_time_out(const SpeechAudio& speech) {
  // Frames over rate: 48000 mono samples at 24000 Hz give 2 s, so the time-out is 10 s. A zero
  // rate or channel count is read as 1.
  const double duration = static_cast<double>(speech.samples.size()) /
                          std::max<double>(speech.channels, 1) /
                          std::max<double>(speech.sample_rate, 1);
  return Seconds(duration) + kCompletionGrace;
}

base::Status play_speech(const PlaybackLayers& layers, SpeechAudio speech,
                         const AppSettings& settings) {
  if (!layers.audio) return base::fail("No audio output device is available.");
  audio::Host& host = *layers.audio;

  // Taken before the choice, so the monitor is skipped when the chosen device has the default's
  // name.
  const std::optional<std::string> default_name = name_of(host.default_output_device());

  auto chosen = choose_output(host, settings.outputDevice);
  if (!chosen) return chosen.failure();
  audio::DevicePtr device = *chosen;
  if (!device) return base::fail("No audio output device is available.");

  auto device_name = device->name();
  if (!device_name)
    return base::fail("Could not configure the audio output: " + device_name.error());
  auto config = device->default_output_config();
  if (!config) return base::fail("Could not configure " + *device_name + ": " + config.error());
  auto main = build_output_stream(
      *device, *config, convert_for_output(speech, config->sample_rate, config->channels));
  if (!main) return main.failure();

  std::optional<PlaybackStream> monitor;
  if (settings.hearOutput && (!default_name || *default_name != *device_name)) {
    // Without a default device there is no monitor, and playback goes on. A default that cannot be
    // configured or built fails the whole call.
    if (auto monitor_device = host.default_output_device()) {
      auto monitor_config = monitor_device->default_output_config();
      if (!monitor_config) {
        return base::fail("Could not configure the default output: " + monitor_config.error());
      }
      auto built = build_output_stream(
          *monitor_device, *monitor_config,
          convert_for_output(speech, monitor_config->sample_rate, monitor_config->channels));
      if (!built) return built.failure();
      monitor = std::move(*built);
    }
  }

  base::Result<std::unique_ptr<keys::KeyGuard>> held =
      layers.hold_keys ? hold_game_shortcut(layers.hold_keys, settings.gamePttHotkey)
                       : base::Result<std::unique_ptr<keys::KeyGuard>>(std::make_unique<NoKeys>());
  if (!held) return held.failure();
  std::unique_ptr<keys::KeyGuard> keys = std::move(*held);

  const auto time_out = completion_time_out(speech);
  // The time-out is computed first because it needs the samples. The converted buffers are
  // separate vectors, so the originals are dropped here.
  speech = SpeechAudio{};

  auto play = [&]() -> base::Status {
    if (auto started = main->stream->play(); !started) {
      return base::fail("Could not start audio output: " + started.error());
    }
    if (monitor) {
      if (auto started = monitor->stream->play(); !started) {
        return base::fail("Could not start monitor output: " + started.error());
      }
    }
    // The deadline counts from after both streams have started, not from the call.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(time_out);
    if (!wait_until_played(*main, deadline)) {
      return base::fail("Audio playback did not finish in time.");
    }
    // The monitor's outcome is ignored; it only gets up to 2 s more once the main stream is done.
    if (monitor) {
      (void)wait_until_played(
          *monitor, Clock::now() + std::chrono::duration_cast<Clock::duration>(kMonitorExtraWait));
    }
    return {};
  };
  base::Status result = play();

  // The keys go up before the streams stop; the monitor goes before the main stream.
  keys.reset();
  monitor.reset();
  main->stream.reset();
  return result;
}

base::Status play_speech_task(const PlaybackLayers& layers, SpeechAudio speech,
                              AppSettings settings) {
  return play_speech(layers, std::move(speech), settings);
}

}  // namespace quorvane
