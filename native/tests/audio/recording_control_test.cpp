// start_recording / stop_recording through the application: what the pages receive, where the
// settings and the audio layer come from, and the busy flag going back once the take is done.
#include "audio/recording_control.hpp"

#include <gtest/gtest.h>

#include "audio/audio_state.hpp"
#include "audio/fake/fake_host.hpp"
#include "desktop/app.hpp"
#include "desktop/headless.hpp"
#include "settings/settings_state.hpp"

namespace quorvane {
namespace {

using desktop::Json;

struct RecordingControl : ::testing::Test {
  desktop::HeadlessBackend* headless = nullptr;
  std::optional<desktop::App> app;
  std::shared_ptr<audio::fake::FakeHost> host = audio::fake::FakeHost::create();
  std::shared_ptr<AudioState> state = std::make_shared<AudioState>();
  std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>();

  void SetUp() override {
    desktop::AppContext context;
    context.product_name = "Recorder";
    context.version = "1.0.0";
    context.identifier = "com.example.recorder";
    desktop::WindowDefinition main;
    main.label = "main";
    context.windows = {main};
    context.grants.operations["event:listen"] = {"main"};
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    headless = backend.get();
    auto built = desktop::AppBuilder(std::move(backend)).build(context);
    ASSERT_TRUE(built.ok()) << built.error();
    app = *built;
    headless->start_loop();
    for (const char* event : {"app-status", "app-error"}) {
      ASSERT_TRUE(headless->subscribe("main", event).ok());
    }
    app->manage(state);
    app->manage(settings);
    app->manage<audio::Host>(host);
    host->add_device({.name = "Mic", .config = {1, 16000, audio::SampleFormat::I16}});
    host->set_default_input({"Mic"});
  }

  void load_settings(std::string api_key) {
    AppSettings loaded;
    loaded.apiKey = std::move(api_key);
    ASSERT_TRUE(initialize_settings_state(*settings, loaded).ok());
  }

  // Each event as "name payload", the payload parsed and written again, so that the test does
  // not depend on how the page side orders keys.
  std::vector<std::string> received() {
    headless->pump();
    std::vector<std::string> out;
    for (const auto& e : headless->events("main")) out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  static std::string event(const std::string& name, const char* payload) {
    return name + " " + Json::parse(payload).dump();
  }
};

TEST_F(RecordingControl, APressStartsATakeAndTheReleaseHandsItOn) {
  load_settings("sk-test");
  start_recording(*app, TranslationMode::Voice);
  EXPECT_EQ(received(),
            (std::vector<std::string>{event(
                "app-status", R"({"phase":"recording","message":"Listening…","mode":"voice"})")}));
  ASSERT_TRUE(state->current.has_value());
  stop_recording(*app, TranslationMode::Voice);
  EXPECT_FALSE(state->current.has_value());
  // The take is far too short to translate, so the recorder is free again at once.
  EXPECT_TRUE(headless->pump_until([&] { return !state->busy.load(); }));
}

TEST_F(RecordingControl, BeforeTheSettingsAreLoadedAPressIsRefusedWithTheirCode) {
  start_recording(*app, TranslationMode::Chat);
  EXPECT_EQ(received(),
            (std::vector<std::string>{
                event("app-error", R"("SETTINGS_INITIALIZING")"),
                event("app-status",
                      R"({"phase":"error","message":"SETTINGS_INITIALIZING","mode":null})")}));
  EXPECT_FALSE(state->current.has_value());
}

TEST_F(RecordingControl, WithoutAKeyNothingIsOpened) {
  load_settings("  ");
  std::vector<std::string> journal;
  host->set_journal([&](const std::string& entry) { journal.push_back(entry); });
  start_recording(*app, TranslationMode::Voice);
  EXPECT_EQ(received().at(0),
            R"(app-error "Add your OpenAI API key in Settings before translating.")");
  EXPECT_TRUE(journal.empty());
  host->set_journal(nullptr);
}

}  // namespace
}  // namespace quorvane
