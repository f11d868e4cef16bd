// The program's own share of one take, with a loopback stand-in for the API that answers at once:
//   release detected          -> first byte of the transcription request at the server
//   last byte of the speech   -> first sample handed to the output device (push-to-talk held)
//   last byte of the rewrite  -> first key event of the chat typing
// Each figure is printed beside the fixed pauses it contains; goal: under 10 ms of overhead each.
// Runs in-process on the headless desktop with the fake sound system and fake keys, so the
// figures are the program's work alone (threads, encoding, HTTP, decoding, conversion).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_state.hpp"
#include "audio/fake/fake_host.hpp"
#include "audio/recording_control.hpp"
#include "desktop/app.hpp"
#include "desktop/headless.hpp"
#include "keys/fake/fake_keyboard.hpp"
#include "openai/openai_client.hpp"
#include "settings/settings_state.hpp"
#include "timing_server.hpp"
#include "translation_popup/translation_popup.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::TimingServer;

// Journal entries with the moment they were written.
struct Stamped {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> entries;
  void add(const std::string& entry) {
    std::lock_guard lock(mutex);
    entries.emplace_back(entry, Clock::now());
  }
  std::optional<Clock::time_point> first(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& [entry, at] : entries) {
      if (entry.rfind(prefix, 0) == 0) return at;
    }
    return std::nullopt;
  }
  void clear() {
    std::lock_guard lock(mutex);
    entries.clear();
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double median() {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  }
  double worst() { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;

  TimingServer server;
  server.answer("/v1/audio/transcriptions", R"({"text":"push B now"})");
  server.answer("/v1/responses",
                R"({"output":[{"content":[{"type":"output_text","text":"Push B now!"}]}]})");
  server.answer("/v1/audio/speech", std::string(24'000 * 2, '\x01'));  // 1 s of speech
  OpenAiEndpoint endpoint;
  endpoint.api_base = server.base();
  endpoint.http.allow_plain_http = true;
  override_openai_endpoint_for_tests(std::move(endpoint));
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  unsetenv("ALL_PROXY");

  desktop::AppContext context;
  context.product_name = "Quorvane";
  context.version = "1.0.0";
  context.identifier = "com.quorvane.bench";
  desktop::WindowDefinition main_window;
  main_window.label = "main";
  context.windows = {main_window};
  auto backend = std::make_unique<desktop::HeadlessBackend>();
  auto* headless = backend.get();
  auto built = desktop::AppBuilder(std::move(backend)).build(context);
  if (!built) return 1;
  desktop::App app = *built;
  headless->start_loop();

  auto audio_state = std::make_shared<AudioState>();
  auto settings_state = std::make_shared<SettingsState>();
  auto host = audio::fake::FakeHost::create();
  auto keyboard = keys::fake::FakeKeyboard::create();
  app.manage(audio_state);
  app.manage(settings_state);
  app.manage(std::make_shared<PopupState>());
  app.manage<audio::Host>(host);
  app.manage<keys::Keyboard>(std::shared_ptr<keys::Keyboard>(keyboard));
  auto mic = host->add_device({.name = "Mic", .config = {1, 48'000, audio::SampleFormat::F32}});
  host->add_device({.name = "Speakers",
                    .direction = audio::Direction::Render,
                    .config = {2, 48'000, audio::SampleFormat::F32},
                    .period_frames = 480});
  host->set_default_input({"Mic"});
  host->set_default_output({"Speakers"});
  Stamped journal;
  host->set_journal([&](const std::string& entry) { journal.add(entry); });
  keyboard->set_journal([&](const std::string& entry) { journal.add(entry); });

  AppSettings settings;
  settings.apiKey = "sk-bench";
  settings.gamePttHotkey = "F9";
  settings.gameChatHotkey = "F8";
  settings.showPopup = false;
  (void)initialize_settings_state(*settings_state, settings);

  Figures to_upload, to_sound, to_keys;
  const std::vector<float> block(48'000, 0.1f);  // 1 s of audio in one block
  for (int round = 0; round < 2 * rounds; ++round) {
    const auto mode = round % 2 ? TranslationMode::Chat : TranslationMode::Voice;
    start_recording(app, mode);
    mic->deliver(block);
    std::this_thread::sleep_for(710ms);
    server.clear();
    journal.clear();
    const auto released = Clock::now();
    stop_recording(app, mode);
    headless->pump_until([&] { return !audio_state->busy.load(); }, 20s);
    const auto timings = server.timings();
    if (timings.empty()) {
      std::fprintf(stderr, "no request reached the server\n");
      return 1;
    }
    to_upload.add(ms(timings.front().first_byte - released));
    const auto& last = timings.back();
    if (mode == TranslationMode::Voice) {
      if (auto played = journal.first("play ")) to_sound.add(ms(*played - last.reply_sent));
    } else {
      if (auto pressed = journal.first("press ")) to_keys.add(ms(*pressed - last.reply_sent));
    }
  }

  std::printf("one take, %d rounds per mode (median / worst, ms)\n", rounds);
  std::printf(
      "release -> first byte of the transcription request   %7.2f / %7.2f  (no fixed pause)\n",
      to_upload.median(), to_upload.worst());
  std::printf(
      "last byte of the speech -> first sample at the sink   %7.2f / %7.2f  (includes the "
      "12 ms pause after the push-to-talk press)\n",
      to_sound.median(), to_sound.worst());
  std::printf(
      "last byte of the rewrite -> first chat key event       %7.2f / %7.2f  (no fixed pause "
      "before it; 12+12+100+60 ms follow)\n",
      to_keys.median(), to_keys.worst());
  override_openai_endpoint_for_tests(std::nullopt);
  return 0;
}
