// Two hundred takes in a row through the real program, with a stand-in for the API that fails
// one request in three at a random point: the recorder never stays busy, no key stays down, and
// the program's memory does not grow from take to take.
#include <fstream>
#include <map>
#include <random>

#include "take_rig.hpp"

namespace quorvane::e2e {
namespace {

bool any_key_down(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  for (char byte : keys) {
    if (byte != 0) return true;
  }
  return false;
}

TEST_F(TakeTest, TwoHundredTakesWithFailuresLeaveNothingStuckAndMemoryFlat) {
  constexpr int kTakes = 200;
  std::mt19937 random(20261216);
  std::mutex random_mutex;
  // The speech is short, so a take costs little more than its hold.
  api.answer("/audio/speech",
             {200, "OK", pcm_bytes(std::vector<std::int16_t>(2'400, 1000)), "audio/pcm"});
  api.choose([&](const http_test::RecordedRequest&) -> std::optional<StandInApi::Answer> {
    std::lock_guard lock(random_mutex);
    // Each request of a take fails with one chance in nine, so about one take in three fails.
    if (std::uniform_int_distribution<int>(0, 8)(random) != 0) return std::nullopt;
    return StandInApi::Answer{500, "Internal Server Error", "{}"};
  });
  start_program();
  GameWindow game(desktop);  // the chat takes type into it
  ASSERT_TRUE(game.take_focus());

  Display* d = desktop.display();
  std::size_t rss_after_tenth = 0;
  int failed = 0;
  for (int take = 0; take < kTakes; ++take) {
    SCOPED_TRACE("take " + std::to_string(take + 1));
    const auto before = static_cast<std::size_t>(take);
    // A refused press ("Please wait …") would show as an error instead of a recording.
    hold(take % 2 ? XK_C : XK_G, before, 900ms);
    ASSERT_EQ(count("recording"), before + 1) << "the recorder stayed busy";
    ASSERT_TRUE(take_ended(before)) << diagnosis();
    failed = static_cast<int>(count("error"));
    ASSERT_TRUE(eventually([&] { return !any_key_down(d); }, 2s)) << "a key stayed down";
    if (take + 1 == 10) rss_after_tenth = process_status_kib(program->pid(), "VmRSS");
  }
  const std::size_t rss_after_last = process_status_kib(program->pid(), "VmRSS");
  EXPECT_GT(failed, kTakes / 8);  // the failures really happened
  EXPECT_LT(failed, kTakes) << [&] {
    std::map<std::string, int> by_message;
    for (const auto& p : phases(events())) {
      if (p.rfind("error: ", 0) == 0) ++by_message[p];
    }
    std::string out;
    for (const auto& [message, n] : by_message) out += std::to_string(n) + " x " + message + "\n";
    return out;
  }();
  EXPECT_LE(static_cast<double>(rss_after_last), 1.10 * static_cast<double>(rss_after_tenth))
      << "after the tenth take " << rss_after_tenth << " KiB, after the last " << rss_after_last
      << " KiB";
  for (const auto& p : phases(events())) {
    EXPECT_NE(p, "error: Please wait for the current translation to finish.");
  }
}

}  // namespace
}  // namespace quorvane::e2e
