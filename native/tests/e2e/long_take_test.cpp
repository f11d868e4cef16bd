// A three-minute hold of the real program: every frame the microphone delivered while the
// shortcut was held is in the WAV it uploads. The microphone is a 48 kHz stereo pipe source fed a
// counted signal in real time (counted_feed.hpp); parec records the same source beside the
// program and shows that the source itself delivered the whole feed. The take costs the program
// no more memory than its samples and its WAV, give or take a fifth.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "counted_feed.hpp"
#include "multipart.hpp"
#include "take_rig.hpp"

namespace quorvane::e2e {
namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr std::size_t kSeconds = 180;
constexpr std::size_t kFrames = kSeconds * kRate;
constexpr const char* kSource = "long_mic";

// parec of one source into a file of raw 16-bit frames, from construction until destruction.
class Parec {
 public:
  Parec(const std::string& source, unsigned rate, unsigned channels, fs::path file)
      : file_(std::move(file)) {
    std::vector<std::string> args = {"parec",
                                     "--device=" + source,
                                     "--format=s16le",
                                     "--rate=" + std::to_string(rate),
                                     "--channels=" + std::to_string(channels),
                                     "--raw",
                                     "--latency-msec=20"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Parec() { stop(); }
  bool started() const { return pid_ > 0; }
  std::size_t bytes() const {
    std::error_code error;
    const auto size = fs::file_size(file_, error);
    return error ? 0 : static_cast<std::size_t>(size);
  }
  std::vector<std::int16_t> stop() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    const std::string raw = read_file(file_);
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

// How many streams record the source.
std::size_t recordings_of(const std::string& source) {
  std::string index;
  std::istringstream sources(pulse_test::pactl({"list", "sources", "short"}));
  for (std::string line; std::getline(sources, line);) {
    std::istringstream fields(line);
    std::string number, name;
    fields >> number >> name;
    if (name == source) index = number;
  }
  std::size_t n = 0;
  std::istringstream outputs(pulse_test::pactl({"list", "source-outputs", "short"}));
  for (std::string line; std::getline(outputs, line);) {
    std::istringstream fields(line);
    std::string output, of;
    fields >> output >> of;
    n += !index.empty() && of == index;
  }
  return n;
}

// The first frame of a recording of the feed where the count breaks, or the frame count when it
// never does.
std::size_t unbroken_frames(const std::vector<std::int16_t>& samples) {
  const std::size_t frames = samples.size() / kChannels;
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < kChannels; ++c) {
      if (samples[f * kChannels + c] != counted_value(f)) return f;
    }
  }
  return frames;
}

TEST_F(TakeTest, AThreeMinuteHoldUploadsEveryFrameTheMicrophoneDelivered) {
  const auto fifo =
      pulse_test::load_pipe_source(kSource, "Long Take Microphone", "s16le", kRate, kChannels);
  start_program({{"inputDevice", "Long Take Microphone"}});
  Parec parec(kSource, kRate, kChannels, session.root / "parec.raw");
  ASSERT_TRUE(parec.started()) << "parec did not start";
  ASSERT_TRUE(eventually([&] { return recordings_of(kSource) == 1; }, 60s));

  // The program's peak from here on, against what it holds now.
  std::ofstream(("/proc/" + std::to_string(program->pid()) + "/clear_refs").c_str()) << "5";
  const std::size_t before_kib = process_status_kib(program->pid(), "VmRSS");

  Display* d = desktop.display();
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  const KeyCode letter = XKeysymToKeycode(d, XK_G);
  XTestFakeKeyEvent(d, ctrl, True, 0);
  XTestFakeKeyEvent(d, shift, True, 0);
  XTestFakeKeyEvent(d, letter, True, 0);
  XSync(d, False);
  const auto pressed = Clock::now();
  struct Release {
    std::function<void()> keys;
    ~Release() { keys(); }
  } release{[&] {
    XTestFakeKeyEvent(d, letter, False, 0);
    XTestFakeKeyEvent(d, shift, False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
  }};
  ASSERT_TRUE(eventually([&] { return count("recording") == 1; }, 60s)) << diagnosis();
  // The source delivers only what is written to it, so both recordings hear the feed whole only
  // once both are connected.
  ASSERT_TRUE(eventually([&] { return recordings_of(kSource) == 2; }, 60s)) << diagnosis();

  {
    CountedFeed feed(fifo, kRate, kChannels, kFrames);
    // Real time: three minutes, a little more on a busy machine.
    ASSERT_TRUE(eventually([&] { return feed.done(); }, 20min)) << feed.fed() << " frames fed";
    ASSERT_FALSE(feed.failed());
  }
  // What the source delivered reaches parec and the program alike; the shortcut is let go once
  // parec has the whole feed.
  ASSERT_TRUE(eventually([&] { return parec.bytes() >= kFrames * kChannels * 2; }, 120s))
      << parec.bytes() << " bytes recorded by parec";
  const auto held = Clock::now() - pressed;
  release.keys();
  release.keys = [] {};
  ASSERT_TRUE(eventually([&] { return count("ready") + count("error") > 0; }, 5min)) << diagnosis();
  const auto reference = parec.stop();
  const std::size_t peak_kib = process_status_kib(program->pid(), "VmHWM");

  // The source lost nothing: parec has the feed, frame for frame, and nothing else.
  EXPECT_EQ(reference.size(), kFrames * kChannels);
  EXPECT_EQ(unbroken_frames(reference), kFrames);

  EXPECT_EQ(phases(events()).back(), "ready") << diagnosis();
  const auto requests = api.requests();
  ASSERT_FALSE(requests.empty());
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts && !parts->empty());
  const auto wav = read_wav(parts->at(0).data);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->rate, 16000u);
  ASSERT_EQ(wav->channels, 1u);

  // Each 16 kHz sample is every third frame of the take; it starts at the feed's first frame and
  // steps three frames at a time, so no frame went missing anywhere in between.
  const auto& samples = wav->samples;
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(counted_frame_in_wav(samples.front()), std::optional<std::size_t>(0));
  std::size_t breaks = 0;
  std::optional<std::size_t> first_break;
  for (std::size_t t = 1; t < samples.size(); ++t) {
    const auto before = counted_frame_in_wav(samples[t - 1]);
    const auto now = counted_frame_in_wav(samples[t]);
    if (!before || !now || (*now + kCountPeriod - *before) % kCountPeriod != 3) {
      if (!first_break) first_break = t;
      ++breaks;
    }
  }
  EXPECT_EQ(breaks, 0u) << "the first at " << static_cast<double>(first_break.value_or(0)) / 16.0
                        << " ms";
  // 180 s within 40 ms (one 16 kHz sample is the resampling's own rounding).
  const double wav_ms = static_cast<double>(samples.size()) / 16.0;
  EXPECT_NEAR(wav_ms, static_cast<double>(kSeconds) * 1000.0, 40.0);
  // The take is held once, as float samples, beside its WAV: nothing copies either.
  const double own_kib =
      static_cast<double>(kFrames * kChannels * sizeof(float) + parts->at(0).data.size()) / 1024.0;
  const double peak_above_kib = static_cast<double>(peak_kib - std::min(peak_kib, before_kib));
  EXPECT_LE(peak_above_kib, 1.2 * own_kib)
      << "peak " << peak_kib << " KiB, before the take " << before_kib << " KiB";
  RecordProperty(
      "held_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()));
  RecordProperty("wav_ms", std::to_string(wav_ms));
  std::printf(
      "held %.3f s, WAV %.4f s (%zu samples), parec %zu frames, peak %.1f MB above the"
      " %.1f MB before\n",
      std::chrono::duration<double>(held).count(), wav_ms / 1000.0, samples.size(),
      reference.size() / kChannels, peak_above_kib / 1024.0,
      static_cast<double>(before_kib) / 1024.0);
}

}  // namespace
}  // namespace quorvane::e2e
