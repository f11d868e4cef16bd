// Long holds through the real program (its test build): chat takes held for given lengths
// (10, 60 and 180 s by default), interleaved, round after round, on the private display and sound
// server of bench/long_take.sh, with a paced 48 kHz stereo microphone and a loopback stand-in for
// the API that answers at once. Per take:
//   release -> first byte of the transcription upload at the server,
//   the program's CPU time from the release until the rewrite has been typed, and until the take
//   is over ("ready", after its memory has been given back),
//   the program's peak memory during the take above its memory between takes, beside the take's
//   own samples plus its WAV,
//   the WAV's length beside what the microphone had been fed by the release,
// and the load average at the release. Goal: the 180 s figures at most 1.5x the 10 s ones; peak
// memory at most 1.2x the samples plus the WAV.
//   long_take_probe PROGRAM ROUNDS SECONDS...
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "counted_feed.hpp"
#include "pulse_daemon.hpp"
#include "take_support.hpp"
#include "timing_server.hpp"
// Then Xlib, whose macros clash with the rest:
#include "desktop_probe.hpp"
#include "program.hpp"

namespace {

using namespace quorvane::e2e;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr const char* kRewrite = "Push B now!";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of each thread of the process, in nanoseconds. A thread that ends between two readings
// takes its time since the first with it; threads that the reading finds new count whole.
std::map<std::string, double> thread_cpu(pid_t pid) {
  std::map<std::string, double> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double ns = 0;
    if (stat >> ns) out[entry->d_name] = ns;
  }
  closedir(dir);
  return out;
}

double cpu_ms_between(const std::map<std::string, double>& before,
                      const std::map<std::string, double>& after) {
  double total = 0;
  for (const auto& [tid, ns] : after) {
    auto it = before.find(tid);
    total += ns - (it == before.end() ? 0.0 : it->second);
  }
  return total / 1e6;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// "The game": a window with the keyboard focus that keeps what is typed into it.
class GameWindow {
 public:
  explicit GameWindow(DesktopProbe& desktop) : display_(desktop.display()) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 300, 300, 400, 200, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    XStoreName(display_, window_, "game");
    XMapWindow(display_, window_);
    XSync(display_, False);
    eventually([&] { return desktop.viewable(window_); });
  }
  bool take_focus() {
    return eventually([&] {
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(200ms);
      Window focused = 0;
      int revert = 0;
      XGetInputFocus(display_, &focused, &revert);
      return focused == window_;
    });
  }
  // How many times Return has arrived.
  int returns() {
    XEvent event;
    while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
      char text[32];
      KeySym sym = 0;
      XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
      if (sym == XK_Return) ++returns_;
    }
    return returns_;
  }

 private:
  Display* display_;
  Window window_;
  int returns_ = 0;
};

struct Take {
  double hold_s = 0;
  double load = 0;
  double to_upload_ms = 0;
  double upload_ms = 0;
  double cpu_ms = 0;
  double cpu_to_end_ms = 0;
  double wav_s = 0;
  double fed_s = 0;
  double peak_mb = 0;
  double own_mb = 0;  // the take's float samples plus its WAV
};

class Rig {
 public:
  Rig(const std::string& binary) : session("bench") {
    server.answer("/v1/audio/transcriptions", R"({"text":"push B now"})");
    server.answer("/v1/responses", rewrite_reply(kRewrite));
    fifo = pulse_test::load_pipe_source("bench_mic", "Bench Microphone", "s16le", kRate, kChannels);
    const nlohmann::json settings = {{"apiKey", "sk-bench"},
                                     {"inputDevice", "Bench Microphone"},
                                     {"hearOutput", false},
                                     {"gamePttHotkey", "F9"},
                                     {"gameChatHotkey", "F8"}};
    write_file(session.settings_file(), settings.dump());
    fs::permissions(session.settings_file(), fs::perms::owner_read | fs::perms::owner_write);
    program.emplace(binary, session,
                    std::map<std::string, std::string>{
                        {"QUORVANE_TEST_OPENAI_BASE", server.base()},
                        {"QUORVANE_TEST_EVENT_LOG", (session.root / "events.jsonl").string()},
                        {"QUORVANE_TEST_PAGE_SOCKET", (session.root / "page.sock").string()},
                        {"NO_PROXY", "*"}});
  }

  bool ready() {
    const bool shown = eventually(
        [&] {
          auto main = desktop.window("Quorvane", program->pid());
          return (main && desktop.viewable(*main)) || !program->running();
        },
        120s);
    if (!shown || !program->running()) return false;
    if (!PageDriver(session.root / "page.sock").wait_for_page("main", 120s)) return false;
    game.emplace(desktop);
    return game->take_focus();
  }

  std::size_t count(const std::string& phase) const {
    std::size_t n = 0;
    for (const auto& p : phases(read_events(session.root / "events.jsonl"))) n += p == phase;
    return n;
  }

  std::optional<Take> take(double seconds) {
    const std::size_t takes_before = count("recording");
    const pid_t pid = program->pid();
    std::ofstream(("/proc/" + std::to_string(pid) + "/clear_refs").c_str()) << "5";
    const int returns_before = game->returns();
    server.clear();

    Display* d = desktop.display();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode letter = XKeysymToKeycode(d, XK_C);
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, letter, True, 0);
    XSync(d, False);
    const auto pressed = Clock::now();
    if (!eventually([&] { return count("recording") > takes_before; }, 60s)) {
      std::fprintf(stderr, "the take did not start\n");
      return std::nullopt;
    }
    std::optional<CountedFeed> feed;
    feed.emplace(fifo, kRate, kChannels);
    std::this_thread::sleep_until(pressed + std::chrono::duration<double>(seconds));

    Take t;
    t.hold_s = seconds;
    const auto cpu_before = thread_cpu(pid);
    const auto released = Clock::now();
    t.load = load_average();
    XTestFakeKeyEvent(d, letter, False, 0);
    XSync(d, False);
    t.fed_s = static_cast<double>(feed->fed()) / kRate;
    XTestFakeKeyEvent(d, shift, False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
    // The release is seen within 50 ms; until then the microphone still hears the room.
    std::this_thread::sleep_for(150ms);
    feed.reset();

    // Looked for every millisecond, so that what the program does after the typing is not
    // counted in it.
    bool typed = false;
    const auto deadline = Clock::now() + 120s;
    for (int i = 0; !typed && Clock::now() < deadline; ++i) {
      typed = game->returns() > returns_before;
      if (!typed && i % 100 == 99 && count("error") > 0) break;
      if (!typed) std::this_thread::sleep_for(1ms);
    }
    const auto cpu_typed = thread_cpu(pid);
    if (!typed || count("error") > 0) {
      std::fprintf(stderr, "the rewrite was not typed:\n%s\n", program->standard_error().c_str());
      return std::nullopt;
    }
    t.cpu_ms = cpu_ms_between(cpu_before, cpu_typed);
    // And until the take is over, which includes giving back its memory.
    while (count("ready") <= takes_before && Clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    t.cpu_to_end_ms = cpu_ms_between(cpu_before, thread_cpu(pid));
    const std::size_t peak = process_status_kib(pid, "VmHWM");

    const auto timings = server.timings();
    if (timings.empty() || timings.front().target != "/v1/audio/transcriptions") {
      std::fprintf(stderr, "no transcription request reached the server\n");
      return std::nullopt;
    }
    const auto& upload = timings.front();
    t.to_upload_ms = ms(upload.first_byte - released);
    t.upload_ms = ms(upload.last_byte - upload.first_byte);
    t.wav_s = upload.wav_seconds;
    t.peak_mb = static_cast<double>(peak - std::min(peak, idle_kib)) / 1024.0;
    t.own_mb = (t.wav_s * kRate * kChannels * sizeof(float) + t.wav_s * 16000 * 2 + 44) / 1048576.0;
    return t;
  }

  Session session;
  DesktopProbe desktop;
  bench::TimingServer server;
  std::string fifo;
  std::optional<Program> program;
  std::optional<GameWindow> game;
  // The program's resident memory between takes, once it has made one: what a take's peak is
  // measured from, whatever an earlier take left to be reused.
  std::size_t idle_kib = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: long_take_probe PROGRAM ROUNDS SECONDS...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[2]);
  std::vector<double> holds;
  for (int i = 3; i < argc; ++i) holds.push_back(std::atof(argv[i]));

  Rig rig(argv[1]);
  if (!rig.ready()) {
    std::fprintf(stderr, "the program did not come up:\n%s\n",
                 rig.program->standard_error().c_str());
    return 1;
  }
  // The first take of an instance pays for what the program sets up once; it is not counted.
  if (!rig.take(2.0)) return 1;
  std::this_thread::sleep_for(1s);
  rig.idle_kib = process_status_kib(rig.program->pid(), "VmRSS");

  std::printf("%-6s %6s %6s  %9s %9s  %8s %8s %9s  %8s %8s  %7s %7s\n", "round", "hold s", "load",
              "upload ms", "sending", "CPU ms", "to end", "WAV s", "fed s", "peak MB", "own MB",
              "peak/own");
  std::map<double, std::vector<double>> to_upload, cpu, cpu_to_end;
  double peak_mb = 0, own_mb = 0;
  for (int round = 0; round < rounds; ++round) {
    // Interleaved, each round starting one further along.
    for (std::size_t i = 0; i < holds.size(); ++i) {
      const double seconds = holds[(i + static_cast<std::size_t>(round)) % holds.size()];
      const auto t = rig.take(seconds);
      if (!t) return 1;
      std::printf("%-6d %6.0f %6.1f  %9.1f %9.1f  %8.1f %8.1f %9.3f  %8.3f %8.1f  %7.1f %7.2f\n",
                  round + 1, t->hold_s, t->load, t->to_upload_ms, t->upload_ms, t->cpu_ms,
                  t->cpu_to_end_ms, t->wav_s, t->fed_s, t->peak_mb, t->own_mb,
                  t->peak_mb / t->own_mb);
      std::fflush(stdout);
      to_upload[seconds].push_back(t->to_upload_ms);
      cpu[seconds].push_back(t->cpu_ms);
      cpu_to_end[seconds].push_back(t->cpu_to_end_ms);
      peak_mb = std::max(peak_mb, t->peak_mb);
      own_mb = std::max(own_mb, t->own_mb);
    }
  }
  std::printf("\nmedians over %d rounds\n%-8s %22s %28s %28s\n", rounds, "hold s",
              "release -> upload ms", "CPU release -> typed ms", "CPU release -> take over ms");
  for (double h : holds) {
    std::printf("%-8.0f %22.1f %28.1f %28.1f\n", h, median(to_upload[h]), median(cpu[h]),
                median(cpu_to_end[h]));
  }
  // A take's freed memory may stay with the process for the next one to reuse, so the figure is
  // the highest peak of the run beside the longest take's own samples plus its WAV.
  std::printf(
      "peak memory above idle: %.1f MB, %.2fx the longest take's samples plus WAV (%.1f MB)\n",
      peak_mb, peak_mb / own_mb, own_mb);
  const double shortest = *std::min_element(holds.begin(), holds.end());
  const double longest = *std::max_element(holds.begin(), holds.end());
  if (shortest != longest) {
    std::printf(
        "goal: the %.0f s figures at most 1.5x the %.0f s ones: release -> upload %.2fx, CPU "
        "%.2fx\n",
        longest, shortest, median(to_upload[longest]) / median(to_upload[shortest]),
        median(cpu[longest]) / median(cpu[shortest]));
  }
  return 0;
}
