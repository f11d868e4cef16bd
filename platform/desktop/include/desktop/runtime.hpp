#pragma once
// The asynchronous runtime: a small worker pool for tasks and a pool for blocking jobs.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace desktop {

class Runtime {
 public:
  // workers >= 2; the blocking pool grows as jobs need threads, up to blocking_limit.
  explicit Runtime(unsigned workers = 2, unsigned blocking_limit = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task on a worker; nobody waits for it.
  void spawn(std::function<void()> task);
  // Starts a job on the blocking pool; nobody waits for it.
  void spawn_blocking(std::function<void()> job);

  // Runs a job on the blocking pool and hands its result to `done` on the job's own thread, so
  // that nobody waits for it and no worker is held. A job that throws gives a failure describing
  // the exception; a job dropped unrun (after shutdown) gives one too.
  template <class T>
  void run_blocking_then(std::function<T()> job, std::function<void(base::Result<T>)> done) {
    // Owned by the queued job: if the job is dropped without running, the last owner reports it.
    struct Pending {
      std::function<void(base::Result<T>)> done;
      void finish(base::Result<T> result) {
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(std::move(result));
      }
      ~Pending() {
        if (done) finish(base::fail("the job was dropped before it ran"));
      }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    spawn_blocking([pending, job = std::move(job)]() {
      auto result = [&]() -> base::Result<T> {
        try {
          if constexpr (std::is_void_v<T>) {
            job();
            return {};
          } else {
            return job();
          }
        } catch (const std::exception& e) {
          return base::fail(std::string("the job failed: ") + e.what());
        } catch (...) {
          return base::fail("the job failed");
        }
      }();
      pending->finish(std::move(result));
    });
  }

  // Runs a job on the blocking pool and waits for it. It blocks the calling thread: a task on a
  // worker that calls it holds that worker until the job ends. A job that throws is a failed join:
  // the result is a failure whose message describes the exception.
  template <class T>
  base::Result<T> run_blocking(std::function<T()> job) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // Only the job holds the promise: a job dropped unrun (after shutdown) breaks it, which
    // ends the wait below with a failure.
    spawn_blocking([promise = std::move(promise), job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      if constexpr (std::is_void_v<T>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::exception& e) {
      return base::fail(std::string("the job failed: ") + e.what());
    } catch (...) {
      return base::fail("the job failed");
    }
  }

  // Stops accepting work and joins every thread; pending jobs still run.
  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace desktop
