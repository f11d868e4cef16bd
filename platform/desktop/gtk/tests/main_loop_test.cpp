// The main loop: work posted from any thread runs on the main thread in the order posted, the
// host's ready hook runs once, and quit() ends run() with its code.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desktop/gtk_backend.hpp"
#include "support/test_host.hpp"

namespace desktop {
namespace {

TEST(GtkMainLoop, PostedWorkRunsOnTheMainThreadInOrderAndQuitEndsTheRun) {
  testing::TestHost host;
  AppContext context;
  auto backend = make_gtk_backend();
  ASSERT_TRUE(backend->start(host, context).ok());
  EXPECT_TRUE(backend->on_main_thread());

  constexpr int kPerThread = 2000;
  std::vector<int> seen[2];
  std::atomic<int> off_main{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      EXPECT_FALSE(backend->on_main_thread());
      for (int i = 0; i < kPerThread; ++i) {
        backend->post([&, t, i] {
          if (!backend->on_main_thread()) ++off_main;
          seen[t].push_back(i);
          if (seen[0].size() + seen[1].size() == 2 * kPerThread) backend->quit(5);
        });
      }
    });
  }
  EXPECT_EQ(backend->run(), 5);
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(host.ready_count, 1);
  EXPECT_EQ(off_main.load(), 0);
  for (const auto& sequence : seen) {
    std::vector<int> expected(kPerThread);
    for (int i = 0; i < kPerThread; ++i) expected[std::size_t(i)] = i;
    EXPECT_EQ(sequence, expected);
  }

  // A quit from another thread before the loop runs again ends that run at once.
  std::thread([&] { backend->quit(9); }).join();
  EXPECT_EQ(backend->run(), 9);
  EXPECT_EQ(host.ready_count, 1) << "the ready hook ran twice";
}

}  // namespace
}  // namespace desktop
