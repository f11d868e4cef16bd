// The home view in the program's own WebKit view, on a real X display with a private PulseAudio
// daemon: what it shows, a take seen in its status strip, a shortcut recorded with real key
// presses, and a voice preview heard on the sound server.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

// The program's own headers and JSON before Xlib's, whose macros (Status, None, ...) would clash.
#include "loopback_server.hpp"
#include "page_driver.hpp"
#include "settings/settings_json.hpp"
// Then:
#include "desktop_probe.hpp"
#include "program.hpp"

namespace quorvane::e2e {
namespace {

using nlohmann::json;

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
const fs::path kScreenshotDir = QUORVANE_SCREENSHOT_DIR;

// Runs a command to its end; gives its exit code.
int run_command(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A recording of one PulseAudio source (a null sink's monitor) into a file of raw s16 mono.
class MonitorRecording {
 public:
  MonitorRecording(const std::string& source, fs::path file) : file_(std::move(file)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv = {
        "parec", "--device=" + source, "--format=s16le", "--rate=24000", "--channels=1",
        "--raw", "--latency-msec=20"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~MonitorRecording() { stop(); }

  // What has been recorded so far.
  std::vector<std::int16_t> so_far() const {
    const std::string bytes = read_file(file_);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // Ends the recording; gives the samples recorded.
  std::vector<std::int16_t> stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return so_far();
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

int peak(const std::vector<std::int16_t>& samples) {
  int highest = 0;
  for (std::int16_t s : samples) highest = std::max(highest, std::abs(static_cast<int>(s)));
  return highest;
}

// How a recording of 24 kHz mono sounds: the time in 10 ms windows that peak above a quiet
// level, and the time from the first such window to the end of the last.
struct Sounding {
  double seconds = 0;
  double span = 0;
  // Whether it ends with `quiet` seconds without sound after some sound.
  bool ended(double quiet) const { return span > 0 && end_silence >= quiet; }
  double end_silence = 0;
};
Sounding sounding_of(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kWindow = 240;
  std::size_t sounding = 0, first = 0, last = 0, windows = 0;
  bool any = false;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow, ++windows) {
    const bool loud = std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                  samples.begin() + static_cast<std::ptrdiff_t>(start + kWindow),
                                  [](std::int16_t v) { return std::abs(v) > 200; });
    if (!loud) continue;
    ++sounding;
    if (!any) first = windows;
    any = true;
    last = windows;
  }
  if (!any) return {};
  return {static_cast<double>(sounding) / 100.0, static_cast<double>(last + 1 - first) / 100.0,
          static_cast<double>(windows - last - 1) / 100.0};
}

// Does another client's grab of this combination fail (BadAccess), i.e. does someone hold it?
bool grabbed_by_someone(Display* display, KeySym key, unsigned modifiers) {
  static bool refused = false;
  refused = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused = true;
    return 0;
  });
  const Window root = DefaultRootWindow(display);
  const KeyCode code = XKeysymToKeycode(display, key);
  XGrabKey(display, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  if (!refused) XUngrabKey(display, code, modifiers, root);
  XSync(display, False);
  XSetErrorHandler(previous);
  return refused;
}

// 0.4 s of a 330 Hz tone as the speech service's raw 24 kHz mono 16-bit reply.
std::string speech_reply() {
  std::string pcm;
  for (int i = 0; i < 9600; ++i) {
    const auto s =
        static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 330 * i / 24000.0));
    pcm.push_back(static_cast<char>(s & 0xff));
    pcm.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return pcm;
}

class HomeViewTest : public ::testing::Test {
 protected:
  HomeViewTest()
      : session(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        socket(session.root / "page.sock"),
        event_log(session.root / "events.log"),
        driver(socket) {}

  void start(const AppSettings& settings, std::map<std::string, std::string> extra = {}) {
    write_file(session.settings_file(), serialize_app_settings_pretty(settings));
    extra["QUORVANE_TEST_PAGE_SOCKET"] = socket.string();
    extra["QUORVANE_TEST_EVENT_LOG"] = event_log.string();
    program = std::make_unique<Program>(kTestProgram, session, std::move(extra));
    ASSERT_TRUE(eventually([&] {
      auto main = desktop.window("Quorvane", program->pid());
      return (main && desktop.viewable(*main)) || !program->running();
    })) << program->standard_error();
    ASSERT_TRUE(program->running()) << program->standard_error();
    main_window = *desktop.window("Quorvane", program->pid());
    ASSERT_TRUE(driver.wait_until("main", "return document.querySelector('.home-page') !== null;"))
        << program->standard_error();
  }

  json page(const std::string& script, const json& args = json::object()) {
    auto result = driver.run("main", script, args);
    EXPECT_TRUE(result.ok) << result.error;
    return result.value;
  }
  bool page_until(const std::string& script, std::chrono::milliseconds timeout = 15s) {
    return driver.wait_until("main", script, timeout);
  }

  // A real pointer click in the middle of the element, through the X server. The button goes
  // down only once the page has seen the pointer arrive there: a press sent while the view
  // still places the pointer elsewhere lands on another element.
  void click(const std::string& selector) {
    const json centre = page(
        "if (!window.__pointer) {"
        "  window.__pointer = [-1, -1];"
        "  addEventListener('pointermove', (e) => (window.__pointer = [e.clientX, e.clientY]),"
        "    true);"
        "}"
        "const e = document.querySelector(args.selector);"
        "if (!e) return null;"
        "e.scrollIntoView({block: 'nearest'});"
        "const r = e.getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
        {{"selector", selector}});
    ASSERT_TRUE(centre.is_array()) << "no element " << selector;
    const auto window = desktop.geometry(main_window);
    const int x = window->x + centre[0].get<int>(), y = window->y + centre[1].get<int>();
    Display* display = desktop.display();
    const bool arrived = eventually(
        [&] {
          XTestFakeMotionEvent(display, -1, x - 1, y, 0);
          XTestFakeMotionEvent(display, -1, x, y, 0);
          XSync(display, False);
          return eventually(
              [&] {
                const auto seen = driver.run("main",
                                             "return Math.abs(window.__pointer[0] - args.x) <= 1 &&"
                                             "  Math.abs(window.__pointer[1] - args.y) <= 1;",
                                             {{"x", centre[0]}, {"y", centre[1]}});
                return seen.ok && seen.value == true;
              },
              500ms);
        },
        10s);
    ASSERT_TRUE(arrived) << "the page did not see the pointer reach " << selector;
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(30ms);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
  }

  // Clicks until the page shows the click's effect. Right after start-up a press now and then
  // does not reach the page although the pointer has; a lost press is pressed again.
  bool click_until(const std::string& selector, const std::string& effect) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(selector);
      if (page_until(effect, 3s)) return true;
    }
    return false;
  }

  // Holds the keys down in order, waits, and lets them go in reverse.
  void hold(std::vector<KeySym> keys, std::chrono::milliseconds held) {
    Display* display = desktop.display();
    for (KeySym key : keys) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
      XSync(display, False);
      std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(held);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
      XSync(display, False);
      std::this_thread::sleep_for(30ms);
    }
  }

  std::vector<json> events_named(const std::string& name) {
    std::vector<json> found;
    for (auto& line : read_event_log(event_log)) {
      if (line.value("event", "") == name) found.push_back(line["payload"]);
    }
    return found;
  }

  void screenshot(const std::string& name) {
    // Two frames, so what the page shows has been painted.
    page(
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "return true;");
    std::this_thread::sleep_for(300ms);
    fs::create_directories(kScreenshotDir);
    const fs::path file = kScreenshotDir / (name + ".png");
    EXPECT_EQ(run_command({"import", "-window", std::to_string(main_window), file.string()}), 0);
    EXPECT_TRUE(fs::exists(file));
  }

  Session session;
  fs::path socket;
  fs::path event_log;
  PageDriver driver;
  DesktopProbe desktop;
  std::unique_ptr<Program> program;
  Window main_window = 0;
};

TEST_F(HomeViewTest, ShowsTheViewAndARefusedPressInTheStatusStrip) {
  start(default_settings());
  const json shown = page(
      "const q = (s) => document.querySelector(s);"
      "return {"
      "  title: q('.hero h1').textContent,"
      "  setup: q('.setup-card strong').textContent,"
      "  dot: q('.icon-button .attention-dot') !== null,"
      "  voice: q('.voice-picker-toggle').textContent,"
      "  vibes: q('.compact-select select').options.length,"
      "  cards: [...document.querySelectorAll('.shortcut-card h2')].map((h) => h.textContent),"
      "  keys: [...q('.shortcut-card.cyan').querySelectorAll('kbd')].map((k) => k.textContent),"
      "  strip: q('.status-strip') !== null,"
      "  empty: q('.empty-translation').textContent,"
      "  logo: q('.hero-logo img').complete && q('.hero-logo img').naturalWidth > 0,"
      "};");
  EXPECT_EQ(shown["title"], "Quorvane");
  EXPECT_EQ(shown["setup"], "Finish setup");
  EXPECT_EQ(shown["dot"], true);
  EXPECT_EQ(shown["voice"], "Onyx");
  EXPECT_EQ(shown["vibes"], 17);
  EXPECT_EQ(shown["cards"], json::array({"Voice Hotkey", "Chat Hotkey"}));
  EXPECT_EQ(shown["keys"], json::array({"CTRL", "⇧", "G"}));
  EXPECT_EQ(shown["strip"], false);
  EXPECT_EQ(shown["empty"], "Your latest translation will appear here.");
  EXPECT_EQ(shown["logo"], true);
  screenshot("home-view");

  // Without an API key the voice shortcut is refused before anything records: the strip shows
  // the program's text with a red dot, and the notice shows it too.
  hold({XK_Control_L, XK_Shift_L, XK_g}, 200ms);
  ASSERT_TRUE(page_until("return document.querySelector('.status-strip.status-error') !== null;"));
  const auto errors = events_named("app-error");
  ASSERT_EQ(errors.size(), 1u);
  const json strip = page(
      "const s = document.querySelector('.status-strip');"
      "return {text: s.textContent, badge: s.querySelector('.status-mode') !== null,"
      "  dot: getComputedStyle(s.querySelector('.status-dot')).backgroundColor,"
      "  notice: document.querySelector('.notice-text')?.textContent ?? null};");
  EXPECT_EQ(strip["text"], errors[0]);
  EXPECT_EQ(strip["notice"], errors[0]);
  EXPECT_EQ(strip["badge"], false);
  EXPECT_EQ(strip["dot"], "rgb(255, 123, 123)");
}

TEST_F(HomeViewTest, ATakeMovesTheStatusStripAndTheLastTranslationAppears) {
  const std::string transcript = "you are all <b>terrible</b>";
  const std::string rewrite = "Let's regroup, team. <img src=x onerror=\"window.__hit=1\">";
  const std::string speech = speech_reply();
  http_test::LoopbackServer api([&](http_test::Exchange& exchange) {
    const std::string& target = exchange.request().target;
    if (target == "/v1/audio/transcriptions") {
      exchange.reply(200, "OK", json{{"text", transcript}}.dump());
    } else if (target == "/v1/responses") {
      const json reply = {
          {"output", {{{"content", {{{"type", "output_text"}, {"text", rewrite}}}}}}}};
      exchange.reply(200, "OK", reply.dump());
    } else if (target == "/v1/audio/speech") {
      exchange.reply(200, "OK", speech, "application/octet-stream");
    } else {
      exchange.reply(404, "Not Found", "{}");
    }
  });
  // A microphone for the take.
  ASSERT_EQ(run_command({"pactl", "load-module", "module-sine-source", "source_name=mic",
                         "rate=48000", "frequency=440"}),
            0);
  ASSERT_EQ(run_command({"pactl", "set-default-source", "mic"}), 0);

  AppSettings settings = default_settings();
  settings.apiKey = "sk-test";
  settings.showPopup = false;
  start(settings, {{"QUORVANE_TEST_OPENAI_BASE", api.url("/v1")},
                   {"no_proxy", "127.0.0.1"},
                   {"NO_PROXY", "127.0.0.1"}});
  // Every state the strip passes through, as the page shows it.
  page(
      "window.__strips = [];"
      "window.__weights = new Set();"
      "const note = () => {"
      "  const s = document.querySelector('.status-strip');"
      "  const seen = s ? s.className + ' ' + s.textContent : 'hidden';"
      "  if (window.__strips.at(-1) !== seen) window.__strips.push(seen);"
      "  const badge = s?.querySelector('.status-mode');"
      "  if (badge) window.__weights.add("
      "    getComputedStyle(s).fontWeight + ' strip, ' + getComputedStyle(badge).fontWeight + ' "
      "badge');"
      "};"
      "note();"
      "new MutationObserver(note).observe(document.querySelector('.home-page'),"
      "  {subtree: true, childList: true, attributes: true, characterData: true});"
      "return true;");

  hold({XK_Control_L, XK_Shift_L, XK_g}, 1500ms);
  ASSERT_TRUE(page_until("return document.querySelector('.translation-card') !== null;", 30s))
      << program->standard_error();
  ASSERT_TRUE(page_until("return document.querySelector('.status-strip') === null;", 30s))
      << program->standard_error();

  const json strips = page("return window.__strips;");
  const json expected = json::array({
      "hidden",
      "status-strip status-recording Listening…voice",
      "status-strip status-transcribing Transcribing your speech…voice",
      "status-strip status-translating Rewriting the message…voice",
      "status-strip status-speaking Generating translated voice…voice",
      "hidden",
  });
  EXPECT_EQ(strips, expected) << program->standard_error();
  // The badge keeps the type table's weight rather than taking the strip's.
  EXPECT_EQ(page("return [...window.__weights];"), json::array({"600 strip, 400 badge"}));
  const json card = page(
      "const c = document.querySelector('.translation-card');"
      "return {transcript: c.querySelector('.transcript').textContent,"
      "  rewrite: c.querySelector('.translated').textContent,"
      "  markup: c.querySelectorAll('b, img').length, hit: window.__hit ?? null};");
  EXPECT_EQ(card["transcript"], transcript);
  EXPECT_EQ(card["rewrite"], rewrite);
  EXPECT_EQ(card["markup"], 0);
  EXPECT_EQ(card["hit"], nullptr);
  screenshot("home-view-after-a-take");
}

TEST_F(HomeViewTest, ARecordedVoiceShortcutIsSavedAndTakesOverTheGrab) {
  start(default_settings());
  Display* display = desktop.display();
  const unsigned ctrl_shift = ControlMask | ShiftMask;
  const unsigned ctrl_alt = ControlMask | Mod1Mask;
  ASSERT_TRUE(grabbed_by_someone(display, XK_g, ctrl_shift));
  ASSERT_FALSE(grabbed_by_someone(display, XK_k, ctrl_alt));

  ASSERT_TRUE(click_until(
      ".shortcut-card.cyan .hotkey-button",
      "return document.querySelector('.shortcut-card.cyan .hotkey-button.listening') !== null;"));
  hold({XK_Control_L, XK_Alt_L, XK_k}, 50ms);
  ASSERT_TRUE(
      page_until("return [...document.querySelectorAll('.shortcut-card.cyan kbd')]"
                 ".map((k) => k.textContent).join(' ') === 'CTRL ALT K';"));

  AppSettings expected = default_settings();
  expected.voiceHotkey = "Ctrl+Alt+K";
  ASSERT_TRUE(eventually([&] {
    return read_file(session.settings_file()) == serialize_app_settings_pretty(expected);
  })) << read_file(session.settings_file());
  EXPECT_TRUE(eventually([&] { return grabbed_by_someone(display, XK_k, ctrl_alt); }));
  EXPECT_FALSE(grabbed_by_someone(display, XK_g, ctrl_shift));
  // The chat shortcut stays where it was.
  EXPECT_TRUE(grabbed_by_someone(display, XK_c, ctrl_shift));
}

TEST_F(HomeViewTest, CedarIsChosenAndItsPreviewIsHeardOnTheSoundServer) {
  start(default_settings());
  ASSERT_TRUE(click_until(".voice-picker-toggle",
                          "return document.querySelector('.voice-options-list') !== null;"));
  ASSERT_TRUE(
      click_until(".voice-option:nth-child(2) .voice-option-select",
                  "return document.querySelector('.voice-picker-toggle').textContent === 'Cedar' &&"
                  "  document.querySelector('.voice-options-list') === null;"));
  AppSettings expected = default_settings();
  expected.voice = "cedar";
  ASSERT_TRUE(eventually([&] {
    return read_file(session.settings_file()) == serialize_app_settings_pretty(expected);
  })) << read_file(session.settings_file());

  MonitorRecording recording("speakers.monitor", session.root / "monitor.raw");
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(peak(recording.stop()), 50) << "the sink is silent before the preview";

  MonitorRecording heard("speakers.monitor", session.root / "preview.raw");
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(click_until(".voice-picker-toggle",
                          "return document.querySelector('.voice-options-list') !== null;"));
  click("[aria-label='Play Cedar preview']");
  ASSERT_TRUE(
      page_until("return document.querySelector('[aria-label=\"Stop Cedar preview\"]') "
                 "!== null;"))
      << page(
             "return {notice: document.querySelector('.notice-text')?.textContent ?? null,"
             "  list: document.querySelector('.voice-options-list') !== null};")
             .dump();
  // The preview plays to its end: the button goes back by itself, with no notice.
  ASSERT_TRUE(page_until(
      "return document.querySelector('[aria-label=\"Play Cedar preview\"]') !== null;", 20s))
      << program->standard_error();
  std::this_thread::sleep_for(300ms);
  const auto samples = heard.stop();
  EXPECT_EQ(page("return document.querySelector('.notice-text')?.textContent ?? null;"), nullptr);
  EXPECT_GT(peak(samples), 1000) << samples.size() << " samples recorded";
  screenshot("home-view-voice-list");
}

// The default output a plain null sink, as a sound server makes one when asked without options
// (the harness's own sinks do not rewind): each embedded preview is heard there for its whole
// length, in the program's own view. Run under PulseAudio and under PipeWire.
TEST_F(HomeViewTest, TheEmbeddedPreviewsAreHeardForTheirWholeLengthOnAPlainSink) {
  ASSERT_EQ(run_command({"pactl", "load-module", "module-null-sink", "sink_name=plain_out",
                         "sink_properties=device.description=Plain-Out"}),
            0);
  ASSERT_TRUE(eventually([] {
    return run_command({"pactl", "set-default-sink", "plain_out"}) == 0;
  }));
  start(default_settings());
  // The assets' own sound, measured as sounding_of measures it.
  struct Case {
    const char* label;
    double seconds, span;
  } cases[] = {{"Cedar", 2.17, 2.83}, {"Marin", 2.11, 2.46}};
  ASSERT_TRUE(click_until(".voice-picker-toggle",
                          "return document.querySelector('.voice-options-list') !== null;"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MonitorRecording heard("plain_out.monitor", session.root / "plain.raw");
    ASSERT_TRUE(eventually([&] { return heard.so_far().size() >= 2400; }));
    const std::string play = std::string("[aria-label='Play ") + c.label + " preview']";
    const std::string stop_shown =
        std::string("return document.querySelector(\"[aria-label='Stop ") + c.label +
        " preview']\") !== null;";
    ASSERT_TRUE(click_until(play, stop_shown));
    // To its end: the button goes back by itself, with no notice, and the sink falls silent.
    ASSERT_TRUE(
        page_until(std::string("return document.querySelector(\"") + play + "\") !== null;", 30s))
        << program->standard_error();
    EXPECT_EQ(page("return document.querySelector('.notice-text')?.textContent ?? null;"), nullptr);
    ASSERT_TRUE(eventually([&] { return sounding_of(heard.so_far()).ended(0.5); }, 30s))
        << "no sound on the sink: " << sounding_of(heard.so_far()).seconds << " s";
    const auto sound = sounding_of(heard.stop());
    EXPECT_GE(sound.seconds, 0.9 * c.seconds);
    EXPECT_GE(sound.span, 0.95 * c.span);
    EXPECT_LE(sound.span, c.span + 0.1);
  }
}

}  // namespace
}  // namespace quorvane::e2e
