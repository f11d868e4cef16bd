// The translation of a take through the application on the headless desktop, the fake sound
// system, the fake key layer and a loopback server standing in for the API: what the pages
// receive and in which order, what the server is sent, what is typed and played, every failure
// with the events before it, and the recorder free again afterwards.
#include "audio/voice_translation_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/fake/fake_host.hpp"
#include "audio/recorder.hpp"
#include "audio/recording_control.hpp"
#include "audio/wav_encoder.hpp"
#include "client_options.hpp"
#include "desktop/app.hpp"
#include "desktop/headless.hpp"
#include "keys/fake/fake_keyboard.hpp"
#include "loopback_server.hpp"
#include "multipart.hpp"
#include "openai/openai_client.hpp"
#include "settings/settings_state.hpp"
#include "translation_popup/translation_popup.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using desktop::Json;
using http_test::Exchange;
using ::testing::ElementsAre;

constexpr const char* kTranscript = "  dude push B, they're all rotating  ";
constexpr const char* kRewrite = "Push B, they're rotating!";

std::string rewrite_reply(const std::string& text) {
  return Json{{"output", {{{"content", {{{"type", "output_text"}, {"text", text}}}}}}}}.dump();
}

// Speech as the API sends it: 16-bit little-endian samples.
std::string pcm(const std::vector<std::int16_t>& samples) {
  // Two bytes per sample, copied as the samples lie in memory, so the eight samples of kSpeech
  // become a 16-byte body.
  std::string bytes(samples.size() * 2, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Both extremes, 32767 and -32768, are included so that each scaling divisor checked when the
// speech is played is exercised at full scale.
const std::vector<std::int16_t> kSpeech = {0, 16384, 32767, -32768, -16384, 1200, -7, 99};

struct Reply {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::string content_type = "application/json";
};

// The API's three endpoints, each answering what the test set.
class StandInApi {
 public:
  // The handler copies the reply and hook under the lock, then runs the hook and answers outside
  // it, so a hook may take as long as it needs without blocking answer() or on_request() from the
  // test thread. A target that was never set meets operator[], which inserts and returns a default
  // Reply: 200 OK with an empty JSON body.
  StandInApi()
      : server_([this](Exchange& exchange) {
          std::function<void()> hook;
          Reply reply;
          {
            std::lock_guard lock(mutex_);
            reply = replies_[exchange.request().target];
            hook = hooks_[exchange.request().target];
          }
          if (hook) hook();
          exchange.reply(reply.status, reply.reason, reply.body, reply.content_type);
        }) {
    // The default replies give a complete successful take; tests overwrite a single target to make
    // one step fail.
    answer("/v1/audio/transcriptions", {200, "OK", Json{{"text", kTranscript}}.dump()});
    answer("/v1/responses", {200, "OK", rewrite_reply(kRewrite)});
    answer("/v1/audio/speech", {200, "OK", pcm(kSpeech), "application/octet-stream"});
    // This points the client at the loopback server for the whole process until the destructor
    // clears the override, so only one StandInApi should be live at a time.
    OpenAiEndpoint endpoint;
    endpoint.api_base = server_.url("/v1");
    endpoint.http = http_test::options(5s, true);
    override_openai_endpoint_for_tests(std::move(endpoint));
  }
  ~StandInApi() { override_openai_endpoint_for_tests(std::nullopt); }

  void answer(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
  }
  // Runs on the server's thread when the request has arrived, before it is answered.
  void on_request(const std::string& target, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[target] = std::move(hook);
  }
  // The requests the server has recorded, which the tests index by the order in which the take
  // sends them.
  std::vector<http_test::RecordedRequest> requests() const { return server_.requests(); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

 private:
  // Members are built in declaration order and destroyed in reverse, so server_ comes last: its
  // handler uses mutex_, replies_ and hooks_, and it is destroyed before them. direct_ is built
  // before the server and outlives it.
  http_test::NoProxyEnvironment direct_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::function<void()>> hooks_;
  http_test::LoopbackServer server_;
};

// A key layer whose connections cannot even be opened without throwing.
class ThrowingKeyboard : public keys::Keyboard {
 public:
  base::Result<std::unique_ptr<keys::Connection>> open() override {
    // It throws rather than returning an error, so the chat step's exception path is the one
    // tested; the message reappears inside "Chat automation failed: the job failed: …".
    throw std::runtime_error("the keyboard went away");
  }
};

// A sound system that throws as soon as playback looks for a device.
class ThrowingHost : public audio::Host {
 public:
  // Each lookup throws, so playback cannot reach a device. fail() is [[noreturn]], so these
  // non-void overrides need no return statement.
  base::Result<std::vector<audio::DevicePtr>> devices() override { fail(); }
  base::Result<std::vector<audio::DevicePtr>> input_devices() override { fail(); }
  audio::DevicePtr default_input_device() override { fail(); }
  audio::DevicePtr default_output_device() override { fail(); }

 private:
  [[noreturn]] static void fail() { throw std::runtime_error("the sound server died"); }
};

struct RigOptions {
  // A replacement keyboard stops the key journal from seeing anything, because the journal is
  // wired only to the fake keyboard.
  std::shared_ptr<keys::Keyboard> keyboard = {};  // the fake keyboard when null
  std::shared_ptr<audio::Host> audio = {};        // the fake host when null
  bool load_settings = true;
};

// One application as the program assembles it, on fakes.
struct Rig {
  // A constructor cannot use ASSERT, so a failed build throws instead. The popup window starts
  // hidden, and both windows are granted event:listen so the subscriptions below can succeed.
  explicit Rig(RigOptions options = {}) {
    desktop::AppContext context;
    context.product_name = "Quorvane";
    context.version = "1.0.0";
    context.identifier = "com.quorvane.tasktest";
    desktop::WindowDefinition main;
    main.label = "main";
    desktop::WindowDefinition popup;
    popup.label = std::string(kPopupWindowLabel);
    popup.visible = false;
    context.windows = {main, popup};
    context.grants.operations["event:listen"] = {"main", std::string(kPopupWindowLabel)};
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    headless = backend.get();
    auto built = desktop::AppBuilder(std::move(backend)).build(context);
    if (!built) throw std::runtime_error(built.error());
    app = *built;
    // The loop is started before subscribing and before any event can be emitted.
    headless->start_loop();
    for (const char* event : {"app-status", "app-error", "translation"}) {
      (void)headless->subscribe("main", event);
    }
    (void)headless->subscribe(kPopupWindowLabel, kPopupEvent);

    app->manage(audio_state);
    app->manage(settings_state);
    app->manage(popup_state);
    // The fake keyboard and fake host are still created and configured when they are replaced;
    // they are simply not the ones handed to the application.
    app->manage<keys::Keyboard>(options.keyboard ? options.keyboard
                                                 : std::shared_ptr<keys::Keyboard>(keyboard));
    app->manage<audio::Host>(options.audio ? options.audio : std::shared_ptr<audio::Host>(host));

    host->add_device({.name = "Mic", .config = {1, 16000, audio::SampleFormat::I16}});
    // The speakers are mono at 24 kHz with a period of 240 frames, which is 10 ms.
    speakers = host->add_device({.name = "Speakers",
                                 .direction = audio::Direction::Render,
                                 .config = {1, 24000, audio::SampleFormat::F32},
                                 .period_frames = 240});
    host->set_default_input({"Mic"});
    host->set_default_output({"Speakers"});
    // Key entries can arrive from the runtime's threads, so the journal is guarded by the same
    // mutex that keys_pressed() and clear() take.
    keyboard->set_journal([this](const std::string& entry) {
      std::lock_guard lock(mutex);
      key_journal.push_back(entry);
    });

    settings.apiKey = "sk-test";
    settings.gameChatHotkey = "t";
    settings.gamePttHotkey = "v";
    settings.translationModel = "model-a";
    // With load_settings false the settings state stays uninitialised, which the task reports as
    // SETTINGS_INITIALIZING.
    if (options.load_settings) (void)initialize_settings_state(*settings_state, settings);
  }

  ~Rig() {
    // The runtime's threads end with the application; the popup's delayed hide may still sleep.
    headless->pump();
  }

  // A take as stop_recording hands it on: `seconds` of audio of the given layout, the shortcut
  // released `held` after the take started. Returns once the recorder is free again and the task
  // has returned, holding no handle of the application: one dropped last on a runtime thread
  // would leave that thread running past the test.
  bool run(TranslationMode mode, std::size_t samples = 16'800, std::uint16_t channels = 1,
           std::uint32_t rate = 24'000, std::chrono::steady_clock::duration held = 1s) {
    // Every sample is 0.25. The layout comes only from rate and channels, and the start time is
    // set back by held. With the defaults, 16,800 samples of mono at 24 kHz come to exactly 0.7 s.
    auto buffer = std::make_shared<SampleBuffer>();
    on_microphone_data(*buffer, std::span<const float>(std::vector<float>(samples, 0.25f)));
    return run_take(
        RecordedTake{*app, std::chrono::steady_clock::now() - held, buffer, rate, channels, mode});
  }
  bool run_take(RecordedTake take) {
    // busy is set as start_recording would set it, because the task is what clears it.
    audio_state->busy.store(true);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // The job captures only the take and the flag, never the Rig, so it does not depend on the
    // Rig's lifetime.
    app->runtime().spawn([take, returned]() mutable {
      voice_translation_task(std::move(take));
      returned->store(true);
    });
    // The wait needs both flags, because busy is already clear when the take's last event arrives,
    // before the task has returned. The result is false if 20 s pass first.
    return headless->pump_until([&] { return !audio_state->busy.load() && returned->load(); }, 20s);
  }

  // The page's events as "event phase message mode" lines ("translation" with its payload).
  std::vector<std::string> seen() {
    headless->pump();
    std::vector<std::string> out;
    for (const auto& e : headless->events("main")) {
      if (e.event == "app-status") {
        const auto& p = e.payload;
        out.push_back("status " + p["phase"].get<std::string>() + " | " +
                      p["message"].get<std::string>() + " | " + p["mode"].dump());
      } else if (e.event == "app-error") {
        out.push_back("error " + e.payload.get<std::string>());
      } else {
        out.push_back(e.event + " " + e.payload_text);
      }
    }
    return out;
  }
  std::vector<std::string> popup_texts() {
    headless->pump();
    std::vector<std::string> out;
    for (const auto& e : headless->events(kPopupWindowLabel)) {
      out.push_back(e.payload.get<std::string>());
    }
    return out;
  }
  std::vector<std::string> keys_pressed() {
    std::lock_guard lock(mutex);
    return key_journal;
  }
  // This resets what the pages and the keyboard recorded, so that the next press can be checked
  // from its first event.
  void clear() {
    headless->clear_events("main");
    headless->clear_events(kPopupWindowLabel);
    std::lock_guard lock(mutex);
    key_journal.clear();
  }

  desktop::HeadlessBackend* headless = nullptr;
  std::optional<desktop::App> app;
  std::shared_ptr<AudioState> audio_state = std::make_shared<AudioState>();
  std::shared_ptr<SettingsState> settings_state = std::make_shared<SettingsState>();
  std::shared_ptr<PopupState> popup_state = std::make_shared<PopupState>();
  std::shared_ptr<audio::fake::FakeHost> host = audio::fake::FakeHost::create();
  std::shared_ptr<audio::fake::FakeDevice> speakers;
  std::shared_ptr<keys::fake::FakeKeyboard> keyboard = keys::fake::FakeKeyboard::create();
  AppSettings settings;
  std::mutex mutex;
  std::vector<std::string> key_journal;
};

// These are the status prefixes; each test appends the dumped mode.
const std::string kTranscribing = "status transcribing | Transcribing your speech… | ";
const std::string kTranslating = "status translating | Rewriting the message… | ";

// This is the exact payload text, with keys in the order transcript, translation, mode, and the
// transcript trimmed of the spaces around kTranscript.
std::string translation_event(const char* mode) {
  return std::string("translation {\"transcript\":\"dude push B, they're all rotating\",") +
         "\"translation\":\"" + kRewrite + "\",\"mode\":\"" + mode + "\"}";
}

class VoiceTranslationTask : public ::testing::Test {
 protected:
  StandInApi api;
};

TEST_F(VoiceTranslationTask, AVoiceTakeIsSpokenWhileThePushToTalkKeyIsHeldAndShownInThePopup) {
  Rig rig;
  // Exactly the shortest hold that counts.
  ASSERT_TRUE(rig.run(TranslationMode::Voice, 16'000, 1, 16'000, 700ms));
  EXPECT_THAT(rig.seen(), ElementsAre(kTranscribing + "\"voice\"", kTranslating + "\"voice\"",
                                      translation_event("voice"),
                                      "status speaking | Generating translated voice… | \"voice\"",
                                      "status ready | Ready | null"));
  EXPECT_THAT(rig.popup_texts(), ElementsAre(kRewrite));
  EXPECT_THAT(api.targets(),
              ElementsAre("/v1/audio/transcriptions", "/v1/responses", "/v1/audio/speech"));

  // The server heard the take as 16 kHz mono WAV, then the trimmed transcript, then the rewrite.
  const auto requests = api.requests();
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts.has_value());
  const std::string& wav = parts->at(0).data;
  // A 44-byte header plus 16,000 samples of two bytes each gives 32,044 bytes.
  ASSERT_EQ(wav.size(), 44u + 2u * 16'000u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The transcript's leading and trailing spaces are gone by the time it is sent for the rewrite.
  EXPECT_EQ(Json::parse(requests[1].body)["input"], "dude push B, they're all rotating");
  EXPECT_EQ(Json::parse(requests[1].body)["model"], "model-a");
  EXPECT_EQ(Json::parse(requests[2].body)["input"], kRewrite);

  // Played sample for sample (the device has the speech's own format), the key held around it.
  const auto played = rig.speakers->played();
  ASSERT_EQ(played.size(), 1u);
  ASSERT_GE(played[0].size(), kSpeech.size());
  for (std::size_t i = 0; i < kSpeech.size(); ++i) {
    const double s = kSpeech[i];
    // Negative samples are divided by 32768 and positive ones by 32767, so -32768 becomes -1.0 and
    // 32767 becomes 1.0.
    EXPECT_DOUBLE_EQ(played[0][i], static_cast<float>(s < 0 ? s / 32768.0 : s / 32767.0)) << i;
  }
  // The push-to-talk key goes down before playback and comes up after it, inside a single keyboard
  // connection.
  EXPECT_THAT(rig.keys_pressed(), ElementsAre("open", "press v", "release v", "close"));
  EXPECT_TRUE(rig.keyboard->held().empty());
}

TEST_F(VoiceTranslationTask, AChatTakeIsTypedAfterTheChatShortcutAndNeitherSpokenNorShown) {
  Rig rig;
  ASSERT_TRUE(rig.run(TranslationMode::Chat));  // 16,800 frames at 24 kHz: exactly 0.7 s
  EXPECT_THAT(rig.seen(), ElementsAre(kTranscribing + "\"chat\"", kTranslating + "\"chat\"",
                                      translation_event("chat"),
                                      "status sending | Sending translated chat… | \"chat\"",
                                      "status ready | Ready | null"));
  EXPECT_THAT(rig.keys_pressed(),
              ElementsAre("open", "plain keys", "press t", "release t", "end plain keys",
                          std::string("type ") + kRewrite, "click Return", "close"));
  // A chat take never asks for speech.
  EXPECT_THAT(api.targets(), ElementsAre("/v1/audio/transcriptions", "/v1/responses"));
  EXPECT_TRUE(rig.popup_texts().empty());
  EXPECT_TRUE(rig.speakers->played().empty());
}

TEST_F(VoiceTranslationTask, WithThePopupOffOrFailingTheSpeechStillPlaysAndTheTakeEndsReady) {
  {
    Rig rig;
    // The popup is switched off through replace_settings, not at load, so the take picks up the
    // saved value.
    rig.settings.showPopup = false;
    ASSERT_TRUE(replace_settings(*rig.settings_state, rig.settings).ok());
    ASSERT_TRUE(rig.run(TranslationMode::Voice));
    EXPECT_TRUE(rig.popup_texts().empty());
    EXPECT_EQ(rig.seen().back(), "status ready | Ready | null");
    EXPECT_EQ(rig.speakers->played().size(), 1u);
  }
  {
    Rig rig;
    // Failing the popup's Show operation only writes a line to stderr; the take still plays and
    // ends ready.
    rig.headless->fail_window_op(kPopupWindowLabel, desktop::WindowOp::Show, "no screen");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.run(TranslationMode::Voice));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Could not show the translation popup: no screen\n");
    EXPECT_EQ(rig.seen().back(), "status ready | Ready | null");
    EXPECT_EQ(rig.speakers->played().size(), 1u);
  }
}

TEST_F(VoiceTranslationTask, SettingsSavedDuringATakeApplyToTheNextTakeOnly) {
  Rig rig;
  AppSettings changed = rig.settings;
  changed.gameChatHotkey = "y";
  changed.translationModel = "model-b";
  // The hook fires while the first take is already being transcribed, so the first take keeps the
  // settings it started with.
  api.on_request("/v1/audio/transcriptions",
                 [&] { (void)replace_settings(*rig.settings_state, changed); });
  ASSERT_TRUE(rig.run(TranslationMode::Chat));
  api.on_request("/v1/audio/transcriptions", nullptr);
  ASSERT_TRUE(rig.run(TranslationMode::Chat));

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Each chat take sends two requests, so the rewrites are requests 1 and 3.
  EXPECT_EQ(Json::parse(requests[1].body)["model"], "model-a");
  EXPECT_EQ(Json::parse(requests[3].body)["model"], "model-b");
  const auto typed = rig.keys_pressed();
  EXPECT_EQ(typed.at(2), "press t");
  // Each chat take journals eight entries, so the second take's hotkey press is entry 8 + 2 = 10.
  EXPECT_EQ(typed.at(10), "press y");
}

struct FailureCase {
  const char* name = "";
  TranslationMode mode = TranslationMode::Voice;
  std::function<void(StandInApi&)> api = {};
  std::function<RigOptions()> options = {};  // null: the usual fakes
  std::function<void(Rig&)> arrange = {};
  // The take: samples, channels, rate, how long the shortcut was held.
  std::size_t samples = 16'800;
  std::uint16_t channels = 1;
  std::uint32_t rate = 24'000;
  std::chrono::steady_clock::duration held = 1s;
  // Every case is expected to end with "error <message>" followed by "status error | <message> |
  // null", after these events.
  std::vector<std::string> before = {};  // what the page saw before the failure
  std::string message = {};
  bool popup = false;
};

std::vector<FailureCase> failure_cases() {
  const std::string voice = "\"voice\"", chat = "\"chat\"";
  const std::string speaking = "status speaking | Generating translated voice… | \"voice\"";
  const std::string sending = "status sending | Sending translated chat… | \"chat\"";
  auto reply = [](const char* target, Reply r) {
    return [target, r](StandInApi& api) { api.answer(target, r); };
  };
  std::vector<FailureCase> cases;
  // 690 ms is just short of the 700 ms hold, so the take ends before any phase is announced.
  cases.push_back({.name = "a tap of 0.69 s",
                   .mode = TranslationMode::Voice,
                   .held = 690ms,
                   .message = "Hold the shortcut a little longer before releasing it."});
  cases.push_back({.name = "settings not loaded yet",
                   .mode = TranslationMode::Chat,
                   .options = [] { return RigOptions{.load_settings = false}; },
                   .message = "SETTINGS_INITIALIZING"});
  // 60,000 samples over 2 channels at 48 kHz is 0.625 s, under the 0.7 s minimum.
  cases.push_back({.name = "0.625 s of stereo audio",
                   .mode = TranslationMode::Voice,
                   .samples = 60'000,
                   .channels = 2,
                   .rate = 48'000,
                   .message = "The recording was too short to translate."});
  // Measured as one channel, 16,800 samples at 24 kHz is exactly 0.7 s. So the length check
  // passes, and the zero is reported only after transcribing is announced.
  cases.push_back({.name = "zero channels, measured as one",
                   .mode = TranslationMode::Voice,
                   .channels = 0,
                   .before = {kTranscribing + voice},
                   .message = "The microphone reported zero audio channels."});
  // A rate of zero makes the length check divide by zero and pass, so this failure too comes after
  // the transcribing status.
  cases.push_back({.name = "a rate of zero",
                   .mode = TranslationMode::Chat,
                   .rate = 0,
                   .before = {kTranscribing + chat},
                   .message = "The microphone reported an invalid sample rate."});
  // The message is taken from the error body when there is one; the next case, with no body, gets
  // the fixed wording instead.
  cases.push_back({.name = "the key refused, with the server's own words",
                   .mode = TranslationMode::Voice,
                   .api = reply("/v1/audio/transcriptions",
                                {401, "Unauthorized",
                                 R"({"error":{"message":"Incorrect API key provided."}})"}),
                   .before = {kTranscribing + voice},
                   .message = "Incorrect API key provided."});
  cases.push_back({.name = "the key refused without a body",
                   .mode = TranslationMode::Chat,
                   .api = reply("/v1/audio/transcriptions", {401, "Unauthorized", ""}),
                   .before = {kTranscribing + chat},
                   .message = "OpenAI rejected the API key."});
  cases.push_back({.name = "a transcript of white space",
                   .mode = TranslationMode::Voice,
                   .api = reply("/v1/audio/transcriptions", {200, "OK", R"({"text":" \n\t "})"}),
                   .before = {kTranscribing + voice},
                   .message = "No speech was detected."});
  cases.push_back({.name = "the rewrite fails",
                   .mode = TranslationMode::Chat,
                   .api = reply("/v1/responses",
                                {500, "Internal Server Error", "<html>oops</html>", "text/html"}),
                   .before = {kTranscribing + chat, kTranslating + chat},
                   .message = "OpenAI returned 500 Internal Server Error."});
  cases.push_back({.name = "the rewrite has no text",
                   .mode = TranslationMode::Voice,
                   .api = reply("/v1/responses", {200, "OK", rewrite_reply("   ")}),
                   .before = {kTranscribing + voice, kTranslating + voice},
                   .message = "OpenAI returned no translated text."});
  cases.push_back(
      {.name = "typing fails",
       .mode = TranslationMode::Chat,
       .arrange = [](Rig& rig) { rig.keyboard->fail_press("t", "key t is stuck"); },
       .before = {kTranscribing + chat, kTranslating + chat, translation_event("chat"), sending},
       .message = "Could not press t: key t is stuck"});
  cases.push_back(
      {.name = "the chat job throws",
       .mode = TranslationMode::Chat,
       .options = [] { return RigOptions{.keyboard = std::make_shared<ThrowingKeyboard>()}; },
       .before = {kTranscribing + chat, kTranslating + chat, translation_event("chat"), sending},
       .message = "Chat automation failed: the job failed: the keyboard went away"});
  cases.push_back({.name = "the speech is rate-limited",
                   .mode = TranslationMode::Voice,
                   .api = reply("/v1/audio/speech", {429, "Too Many Requests", "{}"}),
                   .before = {kTranscribing + voice, kTranslating + voice,
                              translation_event("voice"), speaking},
                   .message = "OpenAI rate-limited the request or the account has insufficient "
                              "quota."});
  // A single byte cannot hold any 16-bit sample.
  cases.push_back({.name = "the speech has an odd length",
                   .mode = TranslationMode::Voice,
                   .api = reply("/v1/audio/speech", {200, "OK", "x", "application/octet-stream"}),
                   .before = {kTranscribing + voice, kTranslating + voice,
                              translation_event("voice"), speaking},
                   .message = "Could not decode generated speech: PCM byte length is not "
                              "divisible by two."});
  // The popup has already been shown by the time playback starts, so one popup text is expected.
  cases.push_back({.name = "the output cannot start",
                   .mode = TranslationMode::Voice,
                   .arrange = [](Rig& rig) { rig.speakers->setup().play_error = "device busy"; },
                   .before = {kTranscribing + voice, kTranslating + voice,
                              translation_event("voice"), speaking},
                   .message = "Could not start audio output: device busy",
                   .popup = true});
  cases.push_back({.name = "the playback job throws",
                   .mode = TranslationMode::Voice,
                   .options = [] { return RigOptions{.audio = std::make_shared<ThrowingHost>()}; },
                   .before = {kTranscribing + voice, kTranslating + voice,
                              translation_event("voice"), speaking},
                   .message = "Audio playback failed: the job failed: the sound server died",
                   .popup = true});
  return cases;
}

TEST_F(VoiceTranslationTask, EveryFailureIsReportedOnceAfterItsEventsAndTheRecorderIsFreeAgain) {
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    StandInApi local;
    if (c.api) c.api(local);
    Rig rig(c.options ? c.options() : RigOptions{});
    if (c.arrange) c.arrange(rig);
    ASSERT_TRUE(rig.run(c.mode, c.samples, c.channels, c.rate, c.held));

    std::vector<std::string> expected = c.before;
    expected.push_back("error " + c.message);
    expected.push_back("status error | " + c.message + " | null");
    EXPECT_EQ(rig.seen(), expected);
    EXPECT_EQ(rig.popup_texts().size(), c.popup ? 1u : 0u);
    // Even after a failed chat or voice step, no key is left held.
    EXPECT_TRUE(rig.keyboard->held().empty());

    // The next press starts a take normally (where there is a microphone to start).
    const RigOptions options = c.options ? c.options() : RigOptions{};
    if (options.audio) continue;
    rig.clear();
    start_recording(*rig.app, c.mode);
    const std::string first = rig.seen().at(0);
    if (options.load_settings) {
      // rfind at position 0 returning 0 means the line starts with the recording status.
      EXPECT_EQ(first.rfind("status recording | Listening… | ", 0), 0u) << first;
    } else {
      EXPECT_EQ(first, "error SETTINGS_INITIALIZING");
    }
    // This discards the take just started; since no stop_recording follows, nothing is translated.
    rig.audio_state->current.reset();
  }
}

TEST_F(VoiceTranslationTask, AnUnreadableSampleBufferEndsTheTakeBeforeAnyPhase) {
  Rig rig;
  // A buffer that knows its layout (mono, 48 kHz) and holds a full second, so only the unreadable
  // lock can stop the take.
  auto buffer = std::make_shared<SampleBuffer>(1, 48'000);
  on_microphone_data(*buffer, std::span<const float>(std::vector<float>(48'000, 0.1f)));
  try {
    // The guard is left by an exception, which is expected to make the buffer's mutex unreadable
    // for the task.
    PoisonableMutex::Guard guard(buffer->mutex);
    throw std::runtime_error("a writer failed while holding the buffer");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(rig.run_take(RecordedTake{*rig.app, std::chrono::steady_clock::now() - 2s, buffer,
                                        48'000, 1, TranslationMode::Voice}));
  EXPECT_THAT(rig.seen(),
              ElementsAre("error Could not read the microphone recording.",
                          "status error | Could not read the microphone recording. | null"));
  // The take ends before anything is uploaded.
  EXPECT_TRUE(api.requests().empty());
}

TEST_F(VoiceTranslationTask, APipelineThatThrowsIsReportedAndStillFreesTheRecorder) {
  Rig rig;
  rig.audio_state->busy.store(true);
  // A take with no buffer and a rate of zero is enough, since the pipeline passed below never
  // reads it.
  RecordedTake take{
      *rig.app, std::chrono::steady_clock::now(), nullptr, 0, 0, TranslationMode::Chat};
  // This call runs on the test thread and returns after the throwing pipeline has been handled, so
  // busy can be checked at once.
  voice_translation_task_with(std::move(take),
                              [](const desktop::App&, RecordedTake) -> base::Status {
                                throw std::runtime_error("out of memory");
                              });
  EXPECT_FALSE(rig.audio_state->busy.load());
  EXPECT_THAT(rig.seen(),
              ElementsAre("error The translation failed unexpectedly: out of memory",
                          "status error | The translation failed unexpectedly: out of memory | "
                          "null"));
}

// The flag as it stands when each event reaches the pages: set through every phase of the take,
// clear by the time its last event arrives, so a press made on seeing "ready" or the failure is
// taken rather than refused.
TEST_F(VoiceTranslationTask, TheRecorderIsFreeWhenTheTakesLastEventReachesThePages) {
  struct Case {
    const char* name;
    Reply transcription;
    std::vector<std::string> delivered;
  };
  // On success only "ready" finds the recorder free. On the 401, both the error event and the
  // error status arrive with it free.
  const std::vector<Case> cases = {
      {"delivered",
       {200, "OK", Json{{"text", kTranscript}}.dump()},
       {"transcribing busy", "translating busy", "translation busy", "sending busy", "ready free"}},
      {"failed", {401, "Unauthorized", ""}, {"transcribing busy", "app-error free", "error free"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    api.answer("/v1/audio/transcriptions", c.transcription);
    // The observer reads busy at the moment each event is delivered.
    std::vector<std::string> delivered;  // the observer runs on the main loop, this thread
    rig.app->observe_events(
        [&](const std::optional<std::string>&, std::string_view event, const std::string& payload) {
          const std::string what = event == "app-status"
                                       ? Json::parse(payload)["phase"].get<std::string>()
                                       : std::string(event);
          delivered.push_back(what + (rig.audio_state->busy.load() ? " busy" : " free"));
        });
    ASSERT_TRUE(rig.run(TranslationMode::Chat));
    // This pumps the loop so that every event has passed through the observer before the
    // comparison.
    rig.seen();
    EXPECT_THAT(delivered, ::testing::ElementsAreArray(c.delivered));
  }
}

// The file the server is sent is the one encode_wav makes of the whole take, byte for byte:
// built while the take was recorded, made at the end for a buffer that did not know the device's
// format, or made again after a writer left the WAV half-written.
TEST_F(VoiceTranslationTask, TheUploadIsTheWavOfTheWholeTakeHoweverItWasBuilt) {
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint32_t kRate = 44'100;
  // A fixed seed gives the same random take on every run.
  std::mt19937 random(26);
  std::uniform_int_distribution<int> value(-32768, 32767);
  // 57,330 frames at 44.1 kHz is 1.3 s, with two samples per frame.
  std::vector<std::int16_t> take(57'330 * kChannels);  // 1.3 s
  for (auto& v : take) v = static_cast<std::int16_t>(value(random));
  std::vector<float> floats;
  for (auto v : take) floats.push_back(microphone_sample(v));
  // This is the reference file, encoded from the whole take at once, against which every way of
  // building it is compared.
  auto whole = encode_wav(floats, kChannels, kRate);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const std::string expected(whole->begin(), whole->end());

  // As the sound server hands them over: 20 ms, with one block ending inside a frame.
  const auto deliver = [&](SampleBuffer& buffer, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to;) {
      // The first block of 883 samples ends halfway through a stereo frame. Later blocks of 1,764
      // samples are 882 frames, which is 20 ms at 44.1 kHz.
      const std::size_t n = std::min<std::size_t>(at == from ? 883 : 1764, to - at);
      on_microphone_data(buffer, std::span<const std::int16_t>(take.data() + at, n));
      at += n;
    }
  };
  struct Case {
    const char* name;
    std::function<SharedSampleBuffer()> buffer;
  };
  const Case cases[] = {
      {"built while recording",
       [&] {
         auto buffer = std::make_shared<SampleBuffer>(kChannels, kRate);
         deliver(*buffer, 0, take.size());
         return buffer;
       }},
      {"the device's format not known to the buffer",
       [&] {
         auto buffer = std::make_shared<SampleBuffer>();
         deliver(*buffer, 0, take.size());
         return buffer;
       }},
      {"the WAV's lock left by a failed writer",
       [&] {
         auto buffer = std::make_shared<SampleBuffer>(kChannels, kRate);
         deliver(*buffer, 0, take.size() / 2);
         try {
           // Halfway through the take, the WAV's own lock is left by an exception, and delivery
           // then carries on into the same buffer.
           PoisonableMutex::Guard guard(buffer->wav_mutex);
           throw std::runtime_error("a writer failed while holding the WAV");
         } catch (const std::runtime_error&) {
         }
         deliver(*buffer, take.size() / 2, take.size());
         return buffer;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.run_take(RecordedTake{*rig.app, std::chrono::steady_clock::now() - 2s,
                                          c.buffer(), kRate, kChannels, TranslationMode::Chat}));
    EXPECT_EQ(rig.seen().back(), "status ready | Ready | null");
    const auto requests = api.requests();
    const auto upload = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
      return r.target == "/v1/audio/transcriptions";
    });
    ASSERT_NE(upload, requests.rend());
    const auto parts =
        http_test::parse_multipart(upload->header("Content-Type").value_or(""), upload->body);
    ASSERT_TRUE(parts && !parts->empty());
    // Only a byte count is printed on mismatch, not the two large strings.
    EXPECT_TRUE(parts->at(0).data == expected) << parts->at(0).data.size() << " bytes sent";
  }
}

}  // namespace
}  // namespace quorvane
