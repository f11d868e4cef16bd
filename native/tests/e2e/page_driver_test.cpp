// The test build's page driver and event log, against the real program: what the other
// end-to-end tests stand on when they look into the program's own pages.

#include "page_driver.hpp"

#include <gtest/gtest.h>

#include "program.hpp"

namespace quorvane::e2e {
namespace {

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;

TEST(PageDriverTest, RunsScriptsInEachPageAndLogsTheEventsEmitted) {
  Session session("page-driver");
  const auto socket = session.root / "page.sock";
  const auto log = session.root / "events.jsonl";
  Program program(kTestProgram, session,
                  {{"QUORVANE_TEST_PAGE_SOCKET", socket.string()},
                   {"QUORVANE_TEST_EVENT_LOG", log.string()},
                   {"QUORVANE_TEST_POPUP_TEXT", "Hello from the driver"}});
  PageDriver driver(socket);
  ASSERT_TRUE(driver.wait_for_page("main")) << program.standard_error();
  ASSERT_TRUE(driver.wait_for_page("translation-popup"));

  // The args arrive parsed, and the value comes back as the page returned it.
  auto sum = driver.run("main", "return { sum: args.a + args.b, path: location.pathname };",
                        {{"a", 2}, {"b", 3}});
  ASSERT_TRUE(sum.ok) << sum.error << "\n" << program.standard_error();
  EXPECT_EQ(sum.value["sum"], 5);
  EXPECT_EQ(sum.value["path"], "/index.html");

  auto popup = driver.run("translation-popup", "return location.search;");
  ASSERT_TRUE(popup.ok) << popup.error;
  EXPECT_EQ(popup.value, "?view=popup");

  auto awaited = driver.run("main", "await new Promise(r => setTimeout(r, 50)); return true;");
  EXPECT_TRUE(awaited.ok && awaited.value == true) << awaited.error;

  auto thrown = driver.run("main", "throw new Error('on purpose');");
  EXPECT_FALSE(thrown.ok);
  EXPECT_NE(thrown.error.find("on purpose"), std::string::npos) << thrown.error;

  auto nowhere = driver.run("no-such-window", "return 1;");
  EXPECT_FALSE(nowhere.ok);

  ASSERT_TRUE(eventually([&] {
    for (const auto& event : read_event_log(log)) {
      if (event["event"] == "voice-translation-popup" && event["target"] == "translation-popup" &&
          event["payload"] == "Hello from the driver")
        return true;
    }
    return false;
  })) << read_file(log);
}

}  // namespace
}  // namespace quorvane::e2e
