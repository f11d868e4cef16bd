// Page calls by the ten thousand against the real program, one after the other and then in
// floods sent all at once: each call is answered, or refused with the window's sentence, and
// the program lives on and answers the next call.
//
// The default size is well past where answers made in a JavaScript context of the program's
// own broke WebKit's heap (2,000-4,000 calls in a row, the first flood of 5,000). The full run,
// by hand:
//   PAGE_FLOOD_SEQUENTIAL=100000 PAGE_FLOOD_ROUNDS=20 scripts/with-x11.sh --wm --
//   build/bin/e2e_page_flood_test

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "page_driver.hpp"
#include "program.hpp"

namespace quorvane::e2e {
namespace {

const std::string kTestProgram = QUORVANE_TEST_PROGRAM;
constexpr int kFloodSize = 10'000;
constexpr int kLateInFlood = 1'500;

int from_environment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// Starts the calls in the page and returns at once; the page counts the outcomes in
// window.__flood. The last `args.late` calls are list_audio_devices, answered from another
// thread after their handler has returned; the others are get_settings, answered at once.
constexpr const char* kStartCalls = R"js(
const bridge = window.__desktop;
const job = { done: false, counts: {}, examples: {} };
window.__flood = job;
const count = (kind, example) => {
  job.counts[kind] = (job.counts[kind] || 0) + 1;
  if (example !== undefined && !(kind in job.examples)) job.examples[kind] = example;
};
const command = (i) => (i >= args.calls - args.late ? "list_audio_devices" : "get_settings");
const call = (i) => {
  const name = command(i);
  return bridge.invoke(name).then(
    (value) => {
      if (name === "get_settings" && value && value.version === 1) count("settings");
      else if (name === "list_audio_devices" && value && Array.isArray(value.inputs)) count("devices");
      else count("other", JSON.stringify(value));
    },
    (error) => {
      if (error === args.refusal) count("refused");
      else if (name === "list_audio_devices" && typeof error === "string") count("devices failed", error);
      else count("other", String(error));
    });
};
(async () => {
  try {
    if (args.flood) {
      await Promise.all(Array.from({ length: args.calls }, (_, i) => call(i)));
    } else {
      for (let i = 0; i < args.calls; ++i) await call(i);
    }
  } catch (error) {
    count("other", String(error));
  }
  job.done = true;
})();
return true;
)js";

class PageFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page.wait_for_page("main", 120s)) << program.standard_error();
    // The settings are stored just after the windows are made; until then the page is told
    // to try again.
    ASSERT_TRUE(next_call_answered()) << program.standard_error();
  }

  // Runs `calls` calls (sequentially, or all at once) and gives back the page's counts, or null
  // when the program ended on the way.
  nlohmann::json run_calls(int calls, bool flood, int late) {
    const nlohmann::json args{
        {"calls", calls}, {"flood", flood}, {"late", late}, {"refusal", kRefusal}};
    auto started = page.run("main", kStartCalls, args, 60s);
    EXPECT_TRUE(started.ok) << started.error;
    // A guard against a hang only: far longer than the calls take on a busy machine.
    const auto guard = 120s + calls * 20ms;
    const bool finished = eventually(
        [&] {
          if (!program.running()) return true;
          auto done =
              page.run("main", "return window.__flood.done;", nlohmann::json::object(), 30s);
          return done.ok && done.value == true;
        },
        guard);
    if (!program.running()) {
      ADD_FAILURE() << "The program ended with " << program.wait_for_exit(0ms).value_or(-1) << ":\n"
                    << program.standard_output() << program.standard_error();
      return nullptr;
    }
    EXPECT_TRUE(finished) << program.standard_error();
    auto job = page.run("main", "return window.__flood;", nlohmann::json::object(), 60s);
    EXPECT_TRUE(job.ok) << job.error;
    return job.value;
  }

  bool next_call_answered() {
    return page.wait_until("main",
                           "try { return (await window.__desktop.invoke('get_settings')).version "
                           "=== 1; } catch (error) { return false; }",
                           120s);
  }

  // Every call had an answer of its command or the refusal, and nothing else.
  static void expect_all_accounted(const nlohmann::json& job, int calls, const std::string& what) {
    int total = 0;
    for (const auto& [kind, n] : job["counts"].items()) {
      EXPECT_TRUE(kind == "settings" || kind == "devices" || kind == "devices failed" ||
                  kind == "refused")
          << what << ": " << n << " x " << kind << ", e.g. " << job["examples"].value(kind, "");
      total += n.get<int>();
    }
    EXPECT_EQ(total, calls) << what << ": " << job.dump();
    std::cout << what << ": " << job["counts"].dump() << std::endl;
  }

  static constexpr const char* kRefusal = "The window has too many calls waiting for an answer.";
  Session session{"page-flood"};
  fs::path socket = session.root / "page.sock";
  Program program{kTestProgram, session, {{"QUORVANE_TEST_PAGE_SOCKET", socket.string()}}};
  PageDriver page{socket};
};

TEST_F(PageFloodTest, EveryCallIsAnsweredOrRefusedAndTheProgramLives) {
  const int sequential = from_environment("PAGE_FLOOD_SEQUENTIAL", 10'000);
  const int rounds = from_environment("PAGE_FLOOD_ROUNDS", 3);

  const auto in_a_row = run_calls(sequential, false, 0);
  ASSERT_TRUE(in_a_row.is_object());
  expect_all_accounted(in_a_row, sequential, std::to_string(sequential) + " in a row");
  // One after the other, nothing waits: nothing is refused.
  EXPECT_EQ(in_a_row["counts"].value("settings", 0), sequential);
  ASSERT_TRUE(program.running()) << program.standard_output() << program.standard_error();
  ASSERT_TRUE(next_call_answered());

  for (int round = 1; round <= rounds; ++round) {
    const std::string what = "flood " + std::to_string(round) + " of " + std::to_string(rounds);
    // More calls are left waiting at the end than a window may have, so its bound comes into
    // play; none waits before them.
    const auto flood = run_calls(kFloodSize, true, kLateInFlood);
    ASSERT_TRUE(flood.is_object()) << what;
    expect_all_accounted(flood, kFloodSize, what);
    EXPECT_EQ(flood["counts"].value("settings", 0), kFloodSize - kLateInFlood) << what;
    ASSERT_TRUE(program.running()) << what << "\n"
                                   << program.standard_output() << program.standard_error();
    ASSERT_TRUE(next_call_answered()) << what;
  }
}

}  // namespace
}  // namespace quorvane::e2e
