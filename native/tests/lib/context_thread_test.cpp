/*
 * Checks that run_context_closure builds the context on a thread other than the caller's, with a
 * stack of at least 8 MiB, and hands the built value back. A closure that throws ends the whole
 * process with exit code 101 and a fixed message.
 */
#include "lib/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace quorvane {
namespace {

TEST(ContextThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto context = run_context_closure([&] {
    pthread_attr_t attributes;
    // pthread_getattr_np reads the attributes of the thread running the closure, so the size read
    // is that thread's stack.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
    desktop::AppContext built;
    built.product_name = "built";
    return built;
  });
  EXPECT_EQ(context.product_name, "built");
  EXPECT_TRUE(other_thread);
  // 8 * 1024 * 1024 is 8,388,608 bytes, and any larger stack also passes.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThreadDeathTest, APanicWhileBuildingEndsTheProcessWithCode101) {
  // The threadsafe style re-runs the test binary for the death test instead of forking a process
  // that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_context_closure([]() -> desktop::AppContext { throw std::runtime_error("x"); }),
              ::testing::ExitedWithCode(101),
              "The generated application context panicked during its creation.");
}

}  // namespace
}  // namespace quorvane
