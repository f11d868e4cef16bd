/*
 * Runs the context-building callable on a new pthread whose stack size is kContextThreadStack,
 * joins it and returns the built context. ContextJob carries the callable in, and the context or a
 * caught-exception flag back out.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace quorvane {
namespace {

struct ContextJob {
  const std::function<desktop::AppContext()>* build;
  std::optional<desktop::AppContext> context;
  bool panicked = false;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = (*job->build)();
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

}  // namespace

desktop::AppContext run_context_closure(const std::function<desktop::AppContext()>& build) {
  ContextJob job{&build, std::nullopt, false};
  pthread_attr_t attributes;
  pthread_t thread;
  bool created = false;
  if (pthread_attr_init(&attributes) == 0) {
    created = pthread_attr_setstacksize(&attributes, kContextThreadStack) == 0 &&
              pthread_create(&thread, &attributes, build_on_thread, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!created) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::exit(101);
  }
  // Joining must come before job is read: job lives on this stack, and the thread writes into it
  // until it returns.
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) {
    std::cerr << "The generated application context panicked during its creation.\n";
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace quorvane
