// Measures, against the private daemon of scripts/with-pulse.sh:
// - stop loss: on a source with a device clock, how much of what the device had captured by the
//   release is missing from the take;
// - completion delay: speech played to a null sink whose monitor is recorded; the time from the
//   arrival of the last speech sample in the monitor recording to the completion signal of the
//   output callback, and to the end of the drain that playback waits for before releasing the
//   keys (negative: reported before the sound had been played).
// Each with the layer's buffering and with the sound server's default buffering.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_host.hpp"
#include "audio/recorder.hpp"
#include "playback/output_stream.hpp"
#include "pulse_daemon.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quorvane::TranslationMode;

constexpr unsigned kRate = 48000;
constexpr int kCycle = 32000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void print(const char* what, const char* mode) const {
    if (values.empty()) return;
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    std::printf("%-34s %-16s mean %8.1f ms  min %8.1f ms  max %8.1f ms  (%zu rounds)\n", what, mode,
                sum / static_cast<double>(sorted.size()), sorted.front(), sorted.back(),
                sorted.size());
  }
};

// A source with a device clock that delivers like a microphone: module-null-source posts, at
// the end of each period, what the period captured, and its period follows the latency its
// clients ask for. (A pipe source has no clock and delivers what is written at once, so it loses
// nothing whatever the buffering; a null sink's monitor renders ahead of its clock, so a take
// from it even holds audio from after the release.) Its audio is silence: what is measured is
// the count of frames, against the clock, from the moment the first block arrived.
void stop_loss(bool server_default, int rounds) {
  static bool loaded = false;
  if (!loaded) {
    pulse_test::pactl({"load-module", "module-null-source", "source_name=clocked_mic",
                       "format=s16le", "rate=" + std::to_string(kRate), "channels=1",
                       "description='Bench Clocked Microphone'"});
    loaded = true;
  }
  audio::pulse::PulseOptions options;
  options.server_default_buffering = server_default;
  Figures missing;
  for (int round = 0; round < rounds; ++round) {
    quorvane::AudioState state;
    quorvane::AppSettings settings;
    settings.apiKey = "bench";
    settings.inputDevice = "Bench Clocked Microphone";
    std::vector<quorvane::CapturedTake> takes;
    quorvane::RecorderServices services;
    services.audio = audio::pulse::make_pulse_host(options);
    services.current_settings = [&]() -> base::Result<quorvane::AppSettings> { return settings; };
    services.report_error = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    services.emit_recording_status = [](std::string_view, TranslationMode) {};
    services.spawn_translation = [&](quorvane::CapturedTake t) { takes.push_back(std::move(t)); };

    quorvane::start_recording_with(state, services, TranslationMode::Voice);
    if (!state.current) continue;
    auto buffer = state.current->samples;
    const auto size = [&] {
      quorvane::PoisonableMutex::Guard guard(buffer->mutex);
      return buffer->samples.size();
    };
    // The first block: from here on the take must grow with the clock.
    std::size_t first = 0;
    auto first_at = Clock::now();
    const auto give_up = first_at + 5s;
    while ((first = size()) == 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(500us);
      first_at = Clock::now();
    }
    // Holds from 1 to 3 s: the server's default periods are about 2 s long.
    std::this_thread::sleep_until(first_at + std::chrono::milliseconds(1000 + 370 * round % 2000));
    const auto released = Clock::now();
    quorvane::stop_recording_with(state, services, TranslationMode::Voice);
    if (takes.empty()) continue;
    const double captured = static_cast<double>(first) +
                            std::chrono::duration<double>(released - first_at).count() * kRate;
    const auto got = static_cast<double>(takes[0].samples->samples.size());
    missing.add(1000.0 * (captured - got) / kRate);
  }
  missing.print("audio missing at the stop", server_default ? "server default" : "layer");
}

void completion_delay(bool server_default, int rounds, const std::string& sink) {
  pulse_test::load_null_sink(sink, "Bench " + sink, "s16le", kRate, 1);
  audio::pulse::PulseOptions options;
  options.server_default_buffering = server_default;
  auto host = audio::pulse::make_pulse_host(options);
  Figures signalled;
  Figures drained;
  for (int round = 0; round < rounds; ++round) {
    audio::DevicePtr device;
    auto devices = host->devices();
    if (!devices) return;
    for (const auto& d : *devices) {
      if (*d->name() == "Bench " + sink) device = d;
    }
    const std::size_t count = kRate / 2;
    std::vector<float> speech(count);
    for (std::size_t i = 0; i < count; ++i) {
      speech[i] = static_cast<float>(1 + static_cast<int>(i % kCycle)) / 32767.0f;
    }
    pulse_test::SourceRecorder monitor(sink + ".monitor", kRate, 1);
    auto stream = quorvane::build_output_stream(
        *device, {1, kRate, audio::SampleFormat::I16},
        std::make_shared<const std::vector<float>>(std::move(speech)));
    if (!stream) return;
    if (!stream->stream->play()) return;
    (void)stream->completion->wait_for(10s);
    const auto t_signal = Clock::now();
    (void)stream->stream->drain(10s);
    const auto t_drained = Clock::now();
    std::this_thread::sleep_for(server_default ? 2500ms : 300ms);
    const auto samples = monitor.stop();
    const auto arrivals = monitor.arrivals();
    stream->stream.reset();
    // The last speech sample: the last non-zero value in the recording.
    auto last =
        std::find_if(samples.rbegin(), samples.rend(), [](std::int16_t v) { return v != 0; });
    if (last == samples.rend()) continue;
    const std::size_t index = static_cast<std::size_t>(samples.rend() - last - 1);
    auto arrival = std::find_if(arrivals.begin(), arrivals.end(),
                                [&](const auto& a) { return a.first > index; });
    if (arrival == arrivals.end()) continue;
    signalled.add(ms(t_signal - arrival->second));
    drained.add(ms(t_drained - arrival->second));
  }
  const char* mode = server_default ? "server default" : "layer";
  signalled.print("last sample played -> callback end", mode);
  drained.print("last sample played -> completion", mode);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf(
      "Goals: missing at the stop from a clocked source < 30 ms; completion 0 to 50 ms after the "
      "last sample played (negative: before it).\n");
  stop_loss(false, rounds);
  stop_loss(true, rounds);
  completion_delay(false, rounds, "done_layer");
  completion_delay(true, std::min(rounds, 3), "done_default");
  return 0;
}
