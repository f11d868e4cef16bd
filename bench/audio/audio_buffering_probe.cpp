// Measures, against the private daemon of scripts/with-pulse.sh:
// - stop loss: a source with a device clock (a remap source over a null sink's monitor, played
//   to in real time) carries numbered frames; at the stop, how much of what the source had
//   delivered by the release is missing from the take (negative: the take holds frames that the
//   reference recording had not yet received);
// - completion delay: speech played to a null sink whose monitor is recorded; the time from the
//   arrival of the last speech sample in the monitor recording to the completion signal of the
//   output callback, and to the end of the drain that playback waits for before releasing the
//   keys (negative: reported before the sound had been played).
// Each with the layer's buffering and with the sound server's default buffering.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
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

// Stereo frames numbered 0, 1, 2, …: left 1 + n % 30000, right 1 + n / 30000 % 30000, so that a
// frame's number is read back from its two samples (no sample is ever 0, which is silence).
constexpr long kBase = 30000;
std::int16_t left_of(long n) { return static_cast<std::int16_t>(1 + n % kBase); }
std::int16_t right_of(long n) { return static_cast<std::int16_t>(1 + n / kBase % kBase); }
long frame_number(long left, long right) { return (right - 1) * kBase + (left - 1); }

// A device with a clock: a null sink, played to in real time by a client that plays numbered
// frames without end, and a remap source over its monitor, which the recorder takes from. The
// reference is a second recording of that source in small fragments: the frames it has at a
// moment are what the source had delivered by then.
class ClockedSource {
 public:
  ClockedSource() {
    pulse_test::load_null_sink("clock_sink", "Bench Clock Sink", "s16le", kRate, 2);
    pulse_test::pactl({"load-module", "module-remap-source", "master=clock_sink.monitor",
                       "source_name=clocked_mic",
                       "source_properties=\"device.description='Bench Clocked Microphone'\""});
    // The null sink renders ahead in blocks as long as the smallest latency asked of it, taken
    // when it resumes: both clients connect while it is suspended.
    pulse_test::pactl({"suspend-sink", "clock_sink", "1"});
    host_ = audio::pulse::make_pulse_host();
    audio::DevicePtr sink;
    if (auto devices = host_->devices()) {
      for (const auto& d : *devices) {
        if (d->direction() == audio::Direction::Render && *d->name() == "Bench Clock Sink")
          sink = d;
      }
    }
    if (!sink) throw std::runtime_error("no clock sink");
    auto stream = sink->build_output_stream(
        {2, kRate, audio::SampleFormat::I16},
        std::function<void(std::span<std::int16_t>)>([this](std::span<std::int16_t> out) {
          for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            out[i] = left_of(played_);
            out[i + 1] = right_of(played_);
            ++played_;
          }
        }),
        [](const std::string&) {});
    if (!stream || !(*stream)->play()) throw std::runtime_error("cannot play to the clock sink");
    player_ = std::move(*stream);
    reference_ = std::make_unique<pulse_test::SourceRecorder>("clocked_mic", kRate, 2);
    pulse_test::pactl({"suspend-sink", "clock_sink", "0"});
    std::this_thread::sleep_for(300ms);
  }

  // The number of the last frame the reference had received by `when`, or -1.
  long delivered_by(Clock::time_point when) const {
    const auto arrivals = reference_->arrivals();
    std::size_t count = 0;
    for (const auto& [samples, at] : arrivals) {
      if (at > when) break;
      count = samples;
    }
    if (count < 2) return -1;
    const auto samples = reference_->snapshot();
    if (samples.size() < count) return -1;
    return frame_number(samples[count - 2], samples[count - 1]);
  }

 private:
  std::shared_ptr<audio::Host> host_;
  long played_ = 0;  // only the output callback touches it
  std::unique_ptr<audio::Stream> player_;
  std::unique_ptr<pulse_test::SourceRecorder> reference_;
};

void stop_loss(ClockedSource& source, bool server_default, int rounds) {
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
    const auto started = Clock::now();
    // Holds from 1 to 3 s: the server's default fragments are about 2 s long.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 370 * round % 2000));
    const auto released = Clock::now();
    quorvane::stop_recording_with(state, services, TranslationMode::Voice);
    if (takes.empty()) continue;
    const long delivered = source.delivered_by(released);
    const auto& got = takes[0].samples->samples;
    long last = source.delivered_by(started);  // an empty take lost the whole hold
    if (got.size() >= 2) {
      const auto value = [&](std::size_t i) { return std::lround(got[i] * 32767.0f); };
      last = frame_number(value(got.size() - 2), value(got.size() - 1));
    }
    missing.add(1000.0 * static_cast<double>(delivered - last) / kRate);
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
  {
    ClockedSource source;
    stop_loss(source, false, rounds);
    stop_loss(source, true, rounds);
  }
  completion_delay(false, rounds, "done_layer");
  completion_delay(true, std::min(rounds, 3), "done_default");
  return 0;
}
