// Measures, against the private daemon of scripts/with-pulse.sh:
// - stop loss: a pipe source is fed a numbered signal in real time; at the stop, how much of what
//   had been written is missing from the take;
// - completion delay: speech played to a null sink whose monitor is recorded; the time from the
//   arrival of the last speech sample in the monitor recording to the completion signal of the
//   output callback, and to the end of the drain that playback waits for before releasing the
//   keys (negative: reported before the sound had been played).
// Each with the layer's buffering and with the sound server's default buffering.
#include <algorithm>
#include <atomic>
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

// Writes 1, 2, … (cycling) at the sample rate, in 5 ms chunks, until stopped.
class PacedWriter {
 public:
  explicit PacedWriter(const std::string& fifo) : writer_(fifo) {
    thread_ = std::thread([this] { run(); });
  }
  ~PacedWriter() {
    stop_ = true;
    thread_.join();
  }
  long written() const { return written_.load(); }

 private:
  void run() {
    const long chunk = kRate / 200;
    std::vector<std::int16_t> block(static_cast<std::size_t>(chunk));
    auto next = Clock::now();
    long n = 0;
    while (!stop_) {
      for (auto& s : block) s = static_cast<std::int16_t>(1 + (n++ % kCycle));
      writer_.write(block.data(), block.size() * sizeof(std::int16_t));
      written_ = n;
      next += 5ms;
      std::this_thread::sleep_until(next);
    }
  }
  pulse_test::FifoWriter writer_;
  std::atomic<long> written_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void stop_loss(bool server_default, int rounds, const std::string& source) {
  const auto fifo = pulse_test::load_pipe_source(source, "Bench " + source, "s16le", kRate, 1);
  audio::pulse::PulseOptions options;
  options.server_default_buffering = server_default;
  Figures missing;
  for (int round = 0; round < rounds; ++round) {
    quorvane::AudioState state;
    quorvane::AppSettings settings;
    settings.apiKey = "bench";
    settings.inputDevice = "Bench " + source;
    std::vector<quorvane::CapturedTake> takes;
    quorvane::RecorderServices services;
    services.audio = audio::pulse::make_pulse_host(options);
    services.current_settings = [&]() -> base::Result<quorvane::AppSettings> { return settings; };
    services.report_error = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    services.emit_recording_status = [](std::string_view, TranslationMode) {};
    services.spawn_translation = [&](quorvane::CapturedTake t) { takes.push_back(std::move(t)); };

    PacedWriter writer(fifo);
    std::this_thread::sleep_for(100ms);
    quorvane::start_recording_with(state, services, TranslationMode::Voice);
    std::this_thread::sleep_for(std::chrono::milliseconds(700 + 37 * round % 300));
    const long written = writer.written();
    quorvane::stop_recording_with(state, services, TranslationMode::Voice);
    if (takes.empty()) continue;
    const auto& got = takes[0].samples->samples;
    auto last = std::find_if(got.rbegin(), got.rend(), [](float v) { return v != 0.0f; });
    if (last == got.rend()) {
      missing.add(ms(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(written) / kRate))));
      continue;
    }
    const long value = std::lround(*last * 32767.0f);
    const long lost = ((written - value) % kCycle + kCycle) % kCycle;
    missing.add(1000.0 * static_cast<double>(lost) / kRate);
    state.busy = false;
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
      "Goals: missing at the stop < 30 ms; completion 0 to 50 ms after the last sample "
      "played (negative: before it).\n");
  stop_loss(false, rounds, "stop_layer");
  stop_loss(true, rounds, "stop_default");
  completion_delay(false, rounds, "done_layer");
  completion_delay(true, std::min(rounds, 3), "done_default");
  return 0;
}
