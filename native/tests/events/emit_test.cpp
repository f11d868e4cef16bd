// Emission through the application on the headless backend: what the pages of both windows
// receive, and in which order.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/app.hpp"
#include "desktop/headless.hpp"
#include "events/status_events.hpp"

namespace {

using desktop::Json;
using quorvane::Phase;
using quorvane::TranslationMode;

// Both labels get event:listen in two_windows and are subscribed to all three event names in
// SetUp, so every emission in these tests is expected on both pages.
constexpr const char* kMain = "main";
constexpr const char* kPopup = "translation-popup";

// The popup starts hidden, and the tests show that a hidden page still receives events.
desktop::AppContext two_windows() {
  desktop::AppContext context;
  context.product_name = "Events";
  context.version = "1.0.0";
  context.identifier = "com.example.events";
  desktop::WindowDefinition main;
  main.label = kMain;
  desktop::WindowDefinition popup;
  popup.label = kPopup;
  popup.visible = false;
  context.windows = {main, popup};
  context.grants.operations["event:listen"] = {kMain, kPopup};
  return context;
}

struct StatusEvents : ::testing::Test {
  // The raw pointer is taken before the backend is moved into the builder, because the unique_ptr
  // is empty after the move.
  desktop::HeadlessBackend* headless = nullptr;
  // Optional because the App is only assigned once the build has succeeded; a failed ASSERT
  // returns from SetUp before that.
  std::optional<desktop::App> app;

  void SetUp() override {
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    headless = backend.get();
    auto built = desktop::AppBuilder(std::move(backend)).build(two_windows());
    ASSERT_TRUE(built.ok()) << built.error();
    app = *built;
    headless->start_loop();
    for (const char* label : {kMain, kPopup}) {
      for (const char* event : {"app-status", "app-error", "translation"}) {
        ASSERT_TRUE(headless->subscribe(label, event).ok());
      }
    }
  }

  // The events a page received, as (name, payload).
  std::vector<std::pair<std::string, Json>> received(const char* label) {
    // Pumping first delivers everything that is still queued, including emissions made from
    // another thread.
    headless->pump();
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& e : headless->events(label)) out.emplace_back(e.event, e.payload);
    return out;
  }
};

TEST_F(StatusEvents, AFailureIsAnErrorThenAnErrorStatusOnEveryPage) {
  // The message mixes a quote, a backslash, a line break and non-ASCII bytes, so escaping is
  // checked on both pages.
  const std::string message = "Say \"no\" \\ to\nthat \xE2\x80\xA6";
  quorvane::report_error(*app, message);
  for (const char* label : {kMain, kPopup}) {
    headless->pump();
    const auto all = headless->events(label);
    // report_error gives each page exactly two events: the bare message, then a status with the
    // error phase, the same message and a null mode.
    ASSERT_EQ(all.size(), 2u) << label;
    EXPECT_EQ(all[0].event, "app-error");
    EXPECT_EQ(all[0].payload, Json(message));
    EXPECT_EQ(all[1].event, "app-status");
    EXPECT_EQ(all[1].payload, (Json{{"phase", "error"}, {"message", message}, {"mode", nullptr}}));
  }
}

TEST_F(StatusEvents, ATakeReportsItsPhasesInOrder) {
  // Emitted from a worker, as the translation task does.
  std::thread([this] {
    quorvane::emit_status(*app, Phase::Transcribing, quorvane::phase_message(Phase::Transcribing),
                          TranslationMode::Chat);
    quorvane::emit_translation(*app, {"you noob", "nice try", TranslationMode::Chat});
    quorvane::emit_status(*app, Phase::Sending, quorvane::phase_message(Phase::Sending),
                          TranslationMode::Chat);
    quorvane::emit_status(*app, Phase::Ready, quorvane::phase_message(Phase::Ready), std::nullopt);
  }).join();
  const std::vector<std::pair<std::string, Json>> expected = {
      {"app-status",
       {{"phase", "transcribing"},
        {"message", "Transcribing your speech\xE2\x80\xA6"},
        {"mode", "chat"}}},
      {"translation", {{"transcript", "you noob"}, {"translation", "nice try"}, {"mode", "chat"}}},
      {"app-status",
       {{"phase", "sending"},
        {"message", "Sending translated chat\xE2\x80\xA6"},
        {"mode", "chat"}}},
      {"app-status", {{"phase", "ready"}, {"message", "Ready"}, {"mode", nullptr}}},
  };
  EXPECT_EQ(received(kMain), expected);
  EXPECT_EQ(received(kPopup), expected);
}

TEST_F(StatusEvents, PagesReceiveThePayloadKeysInFieldOrder) {
  // A message passed directly replaces the phase's default message.
  quorvane::emit_status(*app, Phase::Recording, "Listening\xE2\x80\xA6", TranslationMode::Voice);
  quorvane::emit_translation(*app, {"hi", "salut", TranslationMode::Chat});
  quorvane::report_error(*app, "Bad.");
  headless->pump();
  // The raw payload text is compared instead of parsed JSON, so key order and escaping count; the
  // error event's payload is a bare JSON string.
  const std::vector<std::string> expected = {
      "{\"phase\":\"recording\",\"message\":\"Listening\xE2\x80\xA6\",\"mode\":\"voice\"}",
      R"({"transcript":"hi","translation":"salut","mode":"chat"})",
      R"("Bad.")",
      R"({"phase":"error","message":"Bad.","mode":null})",
  };
  for (const char* label : {kMain, kPopup}) {
    std::vector<std::string> texts;
    for (const auto& e : headless->events(label)) texts.push_back(e.payload_text);
    EXPECT_EQ(texts, expected) << label;
  }
}

TEST_F(StatusEvents, MalformedTextStillArrives) {
  // Each of the two invalid bytes becomes its own replacement sequence, and the status message
  // matches the error payload exactly.
  quorvane::report_error(*app, "Could not open \xFF\xFE device.");
  const auto events = received(kMain);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, Json("Could not open \xEF\xBF\xBD\xEF\xBF\xBD device."));
  EXPECT_EQ(events[1].second["message"], events[0].second);
}

TEST_F(StatusEvents, ARefusedEmissionIsDroppedAndTheNextOneGoesOut) {
  // Both events of the first report are refused for main; the empty reason afterwards lets
  // deliveries to main through again.
  headless->fail_delivery(kMain, "the page is gone");
  quorvane::report_error(*app, "First.");
  headless->pump();
  headless->fail_delivery(kMain, "");
  // The popup did receive the first report, so its events are cleared to compare both pages with
  // the same single event.
  headless->clear_events(kPopup);
  quorvane::emit_status(*app, Phase::Ready, "Ready", std::nullopt);
  const std::vector<std::pair<std::string, Json>> ready = {
      {"app-status", {{"phase", "ready"}, {"message", "Ready"}, {"mode", nullptr}}}};
  // Main holds only the ready status, so the refused events were dropped rather than kept for
  // later.
  EXPECT_EQ(received(kMain), ready);
  EXPECT_EQ(received(kPopup), ready);
}

}  // namespace
