#pragma once
// A whole take of the real program, as a test fixture: the shortcut held with XTest on a private
// X display, the microphone a pipe source of a private PulseAudio daemon fed with espeak-ng
// speech, the chosen output a null sink whose monitor can be recorded, and a loopback server
// standing in for the API.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Everything that is not Xlib comes first: Xlib's macros (Status, None, ...) would clash.
#include "multipart.hpp"
#include "openai/openai_replies.hpp"
#include "playback/output_stream.hpp"
#include "pulse_daemon.hpp"
#include "take_support.hpp"
// Then:
#include "desktop_probe.hpp"
#include "program.hpp"

namespace quorvane::e2e {

using Clock = std::chrono::steady_clock;

inline const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
inline constexpr const char* kTranscript = "push B now, they are rotating";
inline constexpr const char* kRewrite = "Push B now, they're rotating!";

// Speech the server sends: a half-second pattern that the monitor recording must hold exactly.
inline std::vector<std::int16_t> server_speech() {
  std::vector<std::int16_t> samples(12'000);
  std::uint32_t state = 12345;
  for (auto& s : samples) {
    state = state * 1103515245u + 12345u;
    s = static_cast<std::int16_t>(static_cast<int>((state >> 16) % 20000u) - 10000);
  }
  return samples;
}

// A live microphone: the pipe source is fed in real time, 20 ms at a time, with silence unless
// something is being said.
class Microphone {
 public:
  Microphone(const std::string& fifo, unsigned rate) : writer_(fifo), rate_(rate) {
    thread_ = std::thread([this] {
      const std::size_t chunk = rate_ / 50;
      auto next = Clock::now();
      std::vector<std::int16_t> block(chunk);
      while (!stop_) {
        {
          std::lock_guard lock(mutex_);
          for (auto& s : block) {
            if (at_ < pending_.size()) {
              s = pending_[at_++];
            } else {
              s = 0;
            }
          }
        }
        writer_.write(block.data(), block.size() * sizeof(std::int16_t));
        frames_ += block.size();
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Microphone() {
    stop_ = true;
    thread_.join();
  }
  void say(const std::vector<std::int16_t>& samples) {
    std::lock_guard lock(mutex_);
    pending_ = samples;
    at_ = 0;
  }
  // How much sound has reached the source so far; on a busy machine the feed falls behind the
  // clock, so this, not the time held, is what a take can hold.
  double delivered_ms() const { return static_cast<double>(frames_.load()) * 1000.0 / rate_; }

 private:
  pulse_test::FifoWriter writer_;
  unsigned rate_;
  std::mutex mutex_;
  std::vector<std::int16_t> pending_;
  std::size_t at_ = 0;
  std::atomic<std::size_t> frames_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The speech as the program plays it on a 16-bit device of its own rate and channel count.
inline std::vector<std::int16_t> as_played(const std::vector<std::int16_t>& speech) {
  std::vector<std::int16_t> out;
  for (float v : pcm16_to_f32(pcm_bytes(speech))) out.push_back(output_sample_i16(v));
  return out;
}

// The state of one key on the X server, sampled every 2 ms on a connection of its own.
class KeyWatch {
 public:
  explicit KeyWatch(KeySym key) : display_(XOpenDisplay(nullptr)) {
    code_ = XKeysymToKeycode(display_, key);
    thread_ = std::thread([this] {
      bool was_down = false;
      while (!stop_) {
        char keys[32];
        XQueryKeymap(display_, keys);
        const bool down = (keys[code_ / 8] >> (code_ % 8)) & 1;
        if (down != was_down) {
          std::lock_guard lock(mutex_);
          changes_.emplace_back(down, Clock::now());
          was_down = down;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~KeyWatch() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  std::vector<std::pair<bool, Clock::time_point>> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  Display* display_;
  KeyCode code_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<bool, Clock::time_point>> changes_;
  std::thread thread_;
};

// A window of "the game" that takes the keyboard focus and keeps what is typed into it.
class GameWindow {
 public:
  explicit GameWindow(DesktopProbe& desktop) : display_(desktop.display()) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 300, 300, 400, 200, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    XStoreName(display_, window_, "game");
    XMapWindow(display_, window_);
    XSync(display_, False);
    eventually([&] { return desktop.viewable(window_); });
    focus();
  }
  ~GameWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  void focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  bool has_focus() {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused == window_;
  }
  // Takes the focus and keeps it for a moment (the program's main window takes the focus once
  // after start-up).
  bool take_focus() {
    return eventually([&] {
      focus();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return has_focus();
    });
  }
  // One key press that arrived: its keycode and what it typed ("<F8>" and "<Return>" for those
  // keys, nothing for a key that types nothing).
  struct Press {
    unsigned keycode = 0;
    std::string text;
  };

  // What arrived so far: the text typed, with "<F8>" and "<Return>" for those keys.
  std::string received() {
    XEvent event;
    while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
      char text[32];
      KeySym sym = 0;
      const int n = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
      Press press{event.xkey.keycode, {}};
      if (sym == XK_Return) {
        press.text = "<Return>";
      } else if (sym == XK_F8) {
        press.text = "<F8>";
      } else if (n > 0) {
        press.text.assign(text, static_cast<std::size_t>(n));
      }
      got_ += press.text;
      presses_.push_back(std::move(press));
    }
    return got_;
  }
  std::vector<Press> presses() {
    received();
    return presses_;
  }

 private:
  Display* display_;
  Window window_;
  std::string got_;
  std::vector<Press> presses_;
};

class TakeTest : public ::testing::Test {
 protected:
  TakeTest() : session("take") {
    // Each test's own devices: one daemon serves every test of the executable.
    static int instance = 0;
    const std::string n = std::to_string(++instance);
    mic_name = "Take Microphone " + n;
    sink = "game_out_" + n;
    sink_name = "Game Out " + n;
    mic_fifo = pulse_test::load_pipe_source("take_mic_" + n, mic_name, "s16le", 22050, 1);
    pulse_test::load_null_sink(sink, sink_name, "s16le", 24000, 1);
    speech = spoken(kTranscript, session.root / "spoken.wav");
    api.answer("/audio/transcriptions", {200, "OK", nlohmann::json{{"text", kTranscript}}.dump()});
    api.answer("/responses", {200, "OK", rewrite_reply(kRewrite)});
    api.answer("/audio/speech", {200, "OK", pcm_bytes(server_speech()), "audio/pcm"});
  }

  // `changes` go over the settings; `tag` names the run's output files.
  void start_program(const nlohmann::json& changes = nlohmann::json::object(),
                     const std::string& tag = "first") {
    nlohmann::json settings = {{"apiKey", api_key},         {"inputDevice", mic_name},
                               {"outputDevice", sink_name}, {"hearOutput", false},
                               {"gamePttHotkey", "F9"},     {"gameChatHotkey", "F8"}};
    settings.update(changes);
    write_file(session.settings_file(), settings.dump());
    fs::permissions(session.settings_file(), fs::perms::owner_read | fs::perms::owner_write);
    program.emplace(
        kTestProgram, session,
        std::map<std::string, std::string>{{"QUORVANE_TEST_OPENAI_BASE", api.base()},
                                           {"QUORVANE_TEST_EVENT_LOG", event_log().string()},
                                           {"QUORVANE_TEST_PAGE_SOCKET", page_socket().string()},
                                           {"NO_PROXY", "*"}},
        tag);
    ASSERT_TRUE(eventually([&] {
      auto main = desktop.window("Quorvane", program->pid());
      return (main && desktop.viewable(*main)) || !program->running();
    })) << program->standard_error();
    ASSERT_TRUE(program->running()) << program->standard_error();
    ASSERT_TRUE(PageDriver(page_socket()).wait_for_page("main")) << program->standard_error();
  }

  fs::path event_log() const { return session.root / "events.jsonl"; }
  fs::path page_socket() const { return session.root / "page.sock"; }
  std::vector<LoggedEvent> events() const { return read_events(event_log()); }
  std::size_t count(const std::string& phase) const {
    std::size_t n = 0;
    for (const auto& p : phases(events())) n += p == phase;
    return n;
  }

  // How long a shortcut was held: from the key press, and from the moment the test saw the take
  // start (the "recording" status, looked for every 2 ms), each to the release. The microphone
  // opens between the two; `delivered_ms` is the sound it had fed to the source by the release.
  struct Held {
    Clock::duration from_press, from_recording;
    double delivered_ms = 0;
    // The take's audio must hold all the sound the microphone gave during the hold (10 ms less
    // for a block still on its way), and may run on by the shortcut service's 50 ms release poll
    // (10 ms more for scheduling).
    void expect_covered_by(double audio_ms) const {
      using Ms = std::chrono::duration<double, std::milli>;
      EXPECT_GE(audio_ms, delivered_ms - 10.0);
      EXPECT_LE(audio_ms, Ms(from_press).count() + 60.0);
    }
  };

  // Holds the shortcut (Ctrl+Shift+ `key`) while the microphone hears the speech and then
  // silence, or only silence for `length` when one is given.
  Held hold(KeySym key, std::size_t takes_before,
            std::optional<Clock::duration> length = std::nullopt) {
    Display* d = desktop.display();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode main = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, main, True, 0);
    XSync(d, False);
    const auto pressed = Clock::now();
    while (count("recording") <= takes_before && Clock::now() - pressed < 5s) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto recording = Clock::now();
    EXPECT_GT(count("recording"), takes_before) << "the take did not start";
    // Opened once the take has started, as the source gives silence while nobody writes.
    std::optional<Microphone> mic;
    mic.emplace(mic_fifo, 22050);
    if (!length) mic->say(speech->samples);
    const auto spoken_for = std::chrono::milliseconds(speech->samples.size() * 1000 / 22050);
    std::this_thread::sleep_until(pressed + (length ? *length : spoken_for + 400ms));
    XTestFakeKeyEvent(d, main, False, 0);
    const auto released = Clock::now();
    const double delivered = mic->delivered_ms();
    XTestFakeKeyEvent(d, shift, False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
    // The release is seen within 50 ms; until then the microphone still hears the room.
    std::this_thread::sleep_for(150ms);
    return {released - pressed, released - recording, delivered};
  }
  bool take_ended(std::size_t takes_before) {
    return eventually([&] { return count("ready") + count("error") > takes_before; }, 30s);
  }

  // What to print when a take did not end: what the server saw and what the program said.
  std::string diagnosis() const {
    std::string out = "requests:";
    for (const auto& r : api.requests()) out += " " + r.target;
    out += "\nphases:";
    for (const auto& p : phases(events())) out += " " + p;
    return out + "\nstandard error:\n" + (program ? program->standard_error() : "");
  }

  std::string api_key = "sk-e2e";
  Session session;
  DesktopProbe desktop;
  StandInApi api;
  std::string mic_name, sink, sink_name, mic_fifo;
  std::optional<Wav> speech;
  std::optional<Program> program;
};

}  // namespace quorvane::e2e
