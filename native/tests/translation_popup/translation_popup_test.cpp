/*
 * Tests the translation popup. Display time grows with the text's length, and
 * show_translation_popup sends the text as an event to the popup window alone and shows that
 * window without focus. Each successful show raises PopupState's generation counter, and
 * hide_popup_later hides the window only when its generation is still the current one. Show, hide
 * and click-through failures each produce a fixed message. The Popup fixture builds a headless app
 * with a main window and a hidden popup window, lets both listen for events, and starts the loop.
 */
#include "translation_popup/translation_popup.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "desktop/headless.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// By the cases: 100 ms per character, counting code points rather than bytes, kept between 4,500
// and 9,500 ms. 46 characters give 4,600 and 200 give 9,500. Fifty two-byte é give 5,000, not the
// clamped value that 100 bytes would give, and sixty four-byte emoji give 6,000.
TEST(PopupDisplayTime, GrowsWithTheCharactersWithinItsBounds) {
  const std::string accented = "\u00e9";  // one character, two bytes
  struct Case {
    std::string text;
    long long milliseconds;
  };
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  const Case cases[] = {
      {"", 4'500},
      {repeat("a", 45), 4'500},
      {repeat("a", 46), 4'600},
      {repeat("a", 80), 8'000},
      {repeat("a", 95), 9'500},
      {repeat("a", 200), 9'500},
      {repeat(accented, 10), 4'500},
      {repeat(accented, 50), 5'000},
      {repeat("\U0001F600", 60), 6'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popup_display_time(c.text).count(), c.milliseconds) << c.text;
  }
}

class Popup : public ::testing::Test {
 protected:
  void SetUp() override { build(true); }

  void build(bool with_popup) {
    auto backend = std::make_unique<desktop::HeadlessBackend>();
    headless = backend.get();
    desktop::AppBuilder builder(std::move(backend));
    builder.manage(popup_state);
    desktop::AppContext context;
    context.product_name = "Quorvane";
    context.identifier = "com.quorvane.test";
    desktop::WindowDefinition main;
    main.label = "main";
    context.windows.push_back(main);
    // Both windows are granted listen and unlisten, so both pages can subscribe and the test can
    // show that only the popup hears the text.
    for (const char* op : {"event:listen", "event:unlisten"}) {
      context.grants.operations[op] = {"main", std::string(kPopupWindowLabel)};
    }
    if (with_popup) {
      desktop::WindowDefinition popup;
      popup.label = std::string(kPopupWindowLabel);
      popup.visible = false;
      context.windows.push_back(popup);
    }
    auto built = builder.build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error();
    app.emplace(*built);
    // A show schedules a hide that sleeps for seconds and holds the application; the test does
    // not wait for it, so the application stays reachable until the process ends.
    static auto* kept = new std::vector<desktop::App>();
    kept->push_back(*app);
    headless->start_loop();
  }

  bool popup_visible() const { return headless->window(kPopupWindowLabel)->visible; }

  std::shared_ptr<PopupState> popup_state = std::make_shared<PopupState>();
  desktop::HeadlessBackend* headless = nullptr;
  std::optional<desktop::App> app;
};

TEST_F(Popup, ShowSendsTheTextToThePopupOnlyAndShowsItWithoutFocus) {
  // Both pages listen, as the page's script does; only the popup's may hear it.
  ASSERT_TRUE(headless->subscribe(kPopupWindowLabel, kPopupEvent).ok());
  ASSERT_TRUE(headless->subscribe("main", kPopupEvent).ok());
  // The payload is the text as a JSON string, with quotes and é kept.
  ASSERT_TRUE(show_translation_popup(*app, "Nice shot, \"team\" \u00e9").ok());
  headless->pump();
  auto delivered = headless->events(kPopupWindowLabel);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].event, "voice-translation-popup");
  EXPECT_EQ(delivered[0].payload, desktop::Json("Nice shot, \"team\" \u00e9"));
  EXPECT_TRUE(headless->events("main").empty());
  EXPECT_TRUE(popup_visible());
  EXPECT_FALSE(headless->window(kPopupWindowLabel)->focused);
  // The first successful show raises generation from 0 to 1.
  EXPECT_EQ(popup_state->generation.load(), 1u);
}

TEST_F(Popup, ShowFromAWorkerThreadIsCarriedOutOnTheMainLoop) {
  // Run from another thread, the show completes only once the main loop carries it out, so the
  // test pumps until the future is ready.
  auto shown = std::async(std::launch::async, [&] { return show_translation_popup(*app, "hi"); });
  ASSERT_TRUE(
      headless->pump_until([&] { return shown.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(shown.get().ok());
  EXPECT_TRUE(popup_visible());
  EXPECT_EQ(popup_state->generation.load(), 1u);
}

TEST_F(Popup, OnlyTheLatestShowsHideTakesEffect) {
  ASSERT_TRUE(show_translation_popup(*app, "first").ok());
  ASSERT_TRUE(show_translation_popup(*app, "second").ok());
  ASSERT_EQ(popup_state->generation.load(), 2u);

  // The third argument is the generation of the show that scheduled the hide. Generation 1 is
  // stale once the second show has raised it to 2, so the popup stays shown.
  hide_popup_later(*app, 1ms, 1);  // the first show's hide falls due: a later show owns it
  headless->pump();
  EXPECT_TRUE(popup_visible());

  hide_popup_later(*app, 1ms, 2);
  headless->pump();
  EXPECT_FALSE(popup_visible());
}

// A hide that fell due just before a new show must not hide the new text: its check and the hide
// run together on the main loop, after the show.
TEST_F(Popup, ADueHideDoesNotHideATextShownBeforeItRuns) {
  ASSERT_TRUE(show_translation_popup(*app, "first").ok());
  std::thread due([&] { hide_popup_later(*app, 0ms, 1); });
  due.join();  // the hide is waiting on the main loop now
  ASSERT_TRUE(show_translation_popup(*app, "second").ok());
  headless->pump();
  EXPECT_TRUE(popup_visible());
  // The hide compares its generation 1 to the current one when the main loop runs it, after the
  // second show, so the compare fails and the popup stays shown.
  EXPECT_EQ(popup_state->generation.load(), 2u);
}

TEST_F(Popup, TheScheduledHideComesAfterTheDisplayTime) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(show_translation_popup(*app, "short").ok());
  ASSERT_TRUE(headless->pump_until([&] { return !popup_visible(); }, 8s));
  // "short" has 5 characters, so the 4,500 ms minimum applies.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4'500ms);
}

TEST_F(Popup, AFailedShowLeavesTheTicketAloneAndSchedulesNoHide) {
  headless->fail_window_op(kPopupWindowLabel, desktop::WindowOp::Show, "no display");
  auto shown = show_translation_popup(*app, "x");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "Could not show the translation popup: no display");
  // A failed show does not raise generation and leaves the popup hidden.
  EXPECT_EQ(popup_state->generation.load(), 0u);
  EXPECT_FALSE(popup_visible());
}

TEST_F(Popup, HideFailuresGoToStandardError) {
  ASSERT_TRUE(show_translation_popup(*app, "x").ok());
  headless->fail_window_op(kPopupWindowLabel, desktop::WindowOp::Hide, "stuck");
  ::testing::internal::CaptureStderr();
  hide_popup_later(*app, 0ms, 1);
  headless->pump();
  // The hide failure is printed to standard error as one line with a fixed prefix.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Could not hide the translation popup: stuck\n");
}

TEST_F(Popup, ClickThroughIsSwitchedOnOrReported) {
  ASSERT_TRUE(make_popup_click_through(*app).ok());
  EXPECT_TRUE(headless->window(kPopupWindowLabel)->ignore_cursor_events);

  headless->fail_window_op(kPopupWindowLabel, desktop::WindowOp::IgnoreCursorEvents, "refused");
  auto failed = make_popup_click_through(*app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not make the translation popup click-through: refused");
}

TEST_F(Popup, AMissingPopupWindowIsReported) {
  // The app is rebuilt without the popup window; the first app stays in the kept list.
  build(false);
  auto shown = show_translation_popup(*app, "x");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "The translation popup window is unavailable.");
  auto through = make_popup_click_through(*app);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error(), "The translation popup window is unavailable.");

  ::testing::internal::CaptureStderr();
  // Makes generation 3 current, so the hide passes its check and reaches the missing window.
  popup_state->generation = 3;
  hide_popup_later(*app, 0ms, 3);
  headless->pump();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "The translation popup window disappeared before it could be hidden.\n");
}

}  // namespace
}  // namespace quorvane
