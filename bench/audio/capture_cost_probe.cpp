// What a held push-to-talk shortcut costs, against the private daemon of scripts/with-pulse.sh:
// a pipe source (48 kHz stereo) is fed in 20 ms chunks while the recorder takes; the program's
// CPU time (the feeding thread's own excluded) per second of audio, for a short and a long hold,
// and the time stop_recording takes at the end of the long hold.
//
// By default both holds are fed in real time (the long one lasts as long as it says). A SPEED
// above 1 feeds the long hold faster, still in 20 ms chunks; the short hold is then measured
// both ways, and only where those two agree does the fast figure stand for the real one.
//
// capture_cost_probe [SHORT_SECONDS LONG_SECONDS SPEED]   (defaults: 10 600 1)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_host.hpp"
#include "audio/recorder.hpp"
#include "pulse_daemon.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quorvane::TranslationMode;

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr unsigned kChunkFrames = kRate / 50;  // 20 ms

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Feeds `seconds` of audio in 20 ms chunks at `speed` times real time, then silence stops.
class Feeder {
 public:
  Feeder(const std::string& fifo, double seconds, double speed)
      : writer_(fifo), chunks_(static_cast<long>(seconds * 50.0)), speed_(speed) {
    thread_ = std::thread([this] { run(); });
  }
  ~Feeder() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  double cpu() const { return cpu_.load(); }
  long frames() const { return frames_.load(); }

 private:
  void run() {
    const double start_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    std::vector<std::int16_t> chunk(kChunkFrames * kChannels);
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.02 / speed_));
    auto next = Clock::now();
    long n = 0;
    for (long c = 0; c < chunks_; ++c) {
      for (auto& s : chunk) s = static_cast<std::int16_t>(1 + (n++ % 30000));
      writer_.write(chunk.data(), chunk.size() * sizeof(std::int16_t));
      frames_ += kChunkFrames;
      next += period;
      std::this_thread::sleep_until(next);
    }
    cpu_ = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start_cpu;
  }

  pulse_test::FifoWriter writer_;
  long chunks_;
  double speed_;
  std::atomic<double> cpu_{0};
  std::atomic<long> frames_{0};
  std::thread thread_;
};

struct Hold {
  double cpu_ms_per_audio_second = 0;
  double audio_seconds = 0;
  double stop_ms = 0;
  double missing_ms = 0;
};

Hold hold(const std::string& fifo, const std::string& device, double seconds, double speed) {
  quorvane::AudioState state;
  quorvane::AppSettings settings;
  settings.apiKey = "bench";
  settings.inputDevice = device;
  std::vector<quorvane::CapturedTake> takes;
  quorvane::RecorderServices services;
  services.audio = audio::pulse::make_pulse_host();
  services.current_settings = [&]() -> base::Result<quorvane::AppSettings> { return settings; };
  services.report_error = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
  services.emit_recording_status = [](std::string_view, TranslationMode) {};
  services.spawn_translation = [&](quorvane::CapturedTake t) { takes.push_back(std::move(t)); };

  quorvane::start_recording_with(state, services, TranslationMode::Voice);
  if (!state.current) return {};
  const double start_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  Feeder feeder(fifo, seconds, speed);
  feeder.join();
  // The last chunk's way through the server.
  std::this_thread::sleep_for(50ms);
  const double used = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start_cpu - feeder.cpu();
  const auto released = Clock::now();
  quorvane::stop_recording_with(state, services, TranslationMode::Voice);
  const auto stopped = Clock::now();
  if (takes.empty()) return {};

  Hold result;
  const auto fed = static_cast<double>(feeder.frames());
  std::size_t sounding = 0;
  takes[0].samples->samples.for_each_piece(0, [&](std::span<const float> piece) {
    sounding += static_cast<std::size_t>(
        std::count_if(piece.begin(), piece.end(), [](float v) { return v != 0.0f; }));
  });
  const auto got = static_cast<double>(sounding) / kChannels;
  result.audio_seconds = fed / kRate;
  result.cpu_ms_per_audio_second = 1000.0 * used / result.audio_seconds;
  result.stop_ms = std::chrono::duration<double, std::milli>(stopped - released).count();
  result.missing_ms = 1000.0 * std::max(0.0, fed - got) / kRate;
  return result;
}

// The same feed into a stream of the layer whose callback keeps nothing: what the sound server's
// client library costs by itself, without the take.
double stream_alone(const std::string& fifo, const std::string& device, double seconds) {
  auto host = audio::pulse::make_pulse_host();
  auto devices = host->input_devices();
  if (!devices) return 0;
  for (const auto& d : *devices) {
    if (*d->name() != device) continue;
    auto config = d->default_input_config();
    if (!config) return 0;
    auto stream = d->build_input_stream(
        *config,
        std::function<void(std::span<const std::int16_t>)>([](std::span<const std::int16_t>) {}),
        [](const std::string&) {});
    if (!stream || !(*stream)->play()) return 0;
    const double start_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    Feeder feeder(fifo, seconds, 1.0);
    feeder.join();
    std::this_thread::sleep_for(50ms);
    const double used = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start_cpu - feeder.cpu();
    return 1000.0 * used / (static_cast<double>(feeder.frames()) / kRate);
  }
  return 0;
}

void print(const char* what, const Hold& h, double speed) {
  std::printf(
      "%-30s %7.1f s of audio fed at %4.1fx: %6.3f ms CPU per s of audio (%.3f %% of a core), "
      "stop %5.1f ms, missing %6.1f ms\n",
      what, h.audio_seconds, speed, h.cpu_ms_per_audio_second, h.cpu_ms_per_audio_second / 10.0,
      h.stop_ms, h.missing_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const double short_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double long_seconds = argc > 2 ? std::atof(argv[2]) : 600.0;
  const double speed = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 1.0;
  const auto fifo =
      pulse_test::load_pipe_source("bench_capture", "Bench Capture", "s16le", kRate, kChannels);

  const Hold short_real = hold(fifo, "Bench Capture", short_seconds, 1.0);
  const Hold short_fast = speed > 1.0 ? hold(fifo, "Bench Capture", short_seconds, speed) : Hold{};
  const Hold long_hold = hold(fifo, "Bench Capture", long_seconds, speed);
  if (short_real.audio_seconds == 0 || long_hold.audio_seconds == 0 ||
      (speed > 1.0 && short_fast.audio_seconds == 0)) {
    std::fprintf(stderr, "a take failed\n");
    return 1;
  }
  std::printf(
      "Goals: long/short CPU per s of audio < 1.5 and < 1 %% of a core; stop at the end "
      "of the long hold < 60 ms.\n");
  print("short hold", short_real, 1.0);
  if (speed > 1.0) print("short hold, fast feed", short_fast, speed);
  print("long hold", long_hold, speed);
  const double alone = stream_alone(fifo, "Bench Capture", short_seconds);
  std::printf(
      "%-30s %7.1f s of audio fed at  1.0x: %6.3f ms CPU per s of audio (%.3f %% of a core)\n",
      "the stream alone, no take", short_seconds, alone, alone / 10.0);
  const Hold& same_feed = speed > 1.0 ? short_fast : short_real;
  std::printf("ratio long/short CPU per s of audio (same feed): %.2f\n",
              long_hold.cpu_ms_per_audio_second / same_feed.cpu_ms_per_audio_second);
  std::printf("release to stop at the end of the long hold: %.1f ms\n", long_hold.stop_ms);
  return 0;
}
