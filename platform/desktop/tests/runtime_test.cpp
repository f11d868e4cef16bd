// The runtime: workers run tasks beside each other, blocking jobs report their result or their
// failure, and shutting down still runs what was queued.

#include "desktop/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace desktop {
namespace {

using namespace std::chrono_literals;

// Each of `count` jobs waits until all of them run at once; true when they did in time.
bool run_side_by_side(int count, const std::function<void(std::function<void()>)>& start) {
  auto arrived = std::make_shared<std::latch>(count);
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < count; ++i) {
    start([arrived, finished] {
      arrived->count_down();
      // Bounded, so a pool that is too small fails the test instead of hanging it.
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!arrived->try_wait() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      if (arrived->try_wait()) ++*finished;
    });
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (finished->load() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return finished->load() == count;
}

TEST(Runtime, AtLeastTwoWorkersRunTasksSideBySide) {
  Runtime runtime(1);  // asked for fewer: two anyway
  EXPECT_TRUE(run_side_by_side(2, [&](auto task) { runtime.spawn(std::move(task)); }));
}

TEST(Runtime, TheBlockingPoolGrowsForJobsThatWait) {
  Runtime runtime;
  // One thread left idle first: jobs that come faster than it wakes still get threads.
  ASSERT_TRUE(runtime.run_blocking<void>([] {}).ok());
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(run_side_by_side(6, [&](auto job) { runtime.spawn_blocking(std::move(job)); }));
}

TEST(Runtime, ABlockingJobGivesItsValueOffTheCallingThread) {
  Runtime runtime;
  auto caller = std::this_thread::get_id();
  auto result =
      runtime.run_blocking<bool>([caller] { return std::this_thread::get_id() != caller; });
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(*result);
  EXPECT_TRUE(runtime.run_blocking<void>([] {}).ok());
}

TEST(Runtime, AJobThatThrowsIsAFailedJoin) {
  Runtime runtime;
  auto result = runtime.run_blocking<int>([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the job failed: disk gone");
  auto unknown = runtime.run_blocking<void>([] { throw 42; });
  EXPECT_EQ(unknown.error(), "the job failed");
}

// The result handed on without anybody waiting: the value, the failure of a job that throws, and
// that of a job dropped unrun after shutdown, each reported exactly once.
TEST(Runtime, AJobRunThenHandsOnItsResultOrWhyThereIsNone) {
  Runtime runtime;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> results;
  auto collect = [&](base::Result<int> result) {
    std::lock_guard lock(mutex);
    results.push_back(result ? std::to_string(*result) : result.error());
    changed.notify_all();
  };
  runtime.run_blocking_then<int>([] { return 7; }, collect);
  runtime.run_blocking_then<int>([]() -> int { throw std::runtime_error("disk gone"); }, collect);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return results.size() == 2; }));
  }
  runtime.shutdown();
  runtime.run_blocking_then<int>([] { return 1; }, collect);
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"7", "the job failed: disk gone",
                                               "the job was dropped before it ran"}));
}

TEST(Runtime, AThrowingTaskDoesNotStopItsWorker) {
  Runtime runtime;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) runtime.spawn([] { throw std::runtime_error("boom"); });
  std::atomic<int> ran = 0;
  for (int i = 0; i < 4; ++i) runtime.spawn([&] { ++ran; });
  runtime.shutdown();
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran.load(), 4);
  EXPECT_NE(text.find("A background task failed: boom"), std::string::npos);
}

TEST(Runtime, ShutdownRunsWhatWasQueuedAndRefusesMore) {
  Runtime runtime;
  std::atomic<int> ran = 0;
  for (int i = 0; i < 20; ++i) {
    runtime.spawn([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
    runtime.spawn_blocking([&] { ++ran; });
  }
  runtime.shutdown();
  EXPECT_EQ(ran.load(), 40);
  auto late = runtime.run_blocking<int>([] { return 1; });
  EXPECT_FALSE(late.ok());  // refused, not left waiting
}

}  // namespace
}  // namespace desktop
