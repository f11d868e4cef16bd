// The worker pool and the growing blocking pool behind Runtime.

#include "desktop/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

namespace {

// One pool: a queue and the threads that take from it. Threads hold the pool by shared pointer,
// so a thread that ends the runtime itself (its job dropped the last application handle) keeps
// running on live state after it detached.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(unsigned fixed_threads, unsigned limit) : fixed_(fixed_threads), limit_(limit) {}

  void start() {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < fixed_; ++i) add_thread();
  }

  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return;  // the job is dropped; an awaited job reports its broken promise
    }
    jobs_.push_back(std::move(job));
    // Each idle thread takes one job; a job beyond them gets a thread of its own, so that a long
    // blocking job never delays another.
    if (jobs_.size() > idle_ && threads_.size() < limit_) add_thread();
    lock.unlock();
    wake_.notify_one();
  }

  void shutdown() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else if (thread.joinable()) {
        thread.join();
      }
    }
  }

 private:
  void add_thread() {
    threads_.emplace_back([self = shared_from_this()] { self->work(); });
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and every pending job has run
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        std::cerr << "A background task failed: " << e.what() << std::endl;
      } catch (...) {
        std::cerr << "A background task failed." << std::endl;
      }
      job = nullptr;  // release what the job held before waiting again
      lock.lock();
    }
  }

  const unsigned fixed_;
  const unsigned limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct Runtime::Pools {
  std::shared_ptr<Pool> workers;
  std::shared_ptr<Pool> blocking;
};

Runtime::Runtime(unsigned workers, unsigned blocking_limit) : pools_(std::make_unique<Pools>()) {
  workers = std::max(workers, 2u);
  pools_->workers = std::make_shared<Pool>(workers, workers);
  pools_->blocking = std::make_shared<Pool>(0, std::max(blocking_limit, 1u));
  pools_->workers->start();
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { pools_->workers->submit(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
  pools_->blocking->submit(std::move(job));
}

void Runtime::shutdown() {
  pools_->workers->shutdown();
  pools_->blocking->shutdown();
}

}  // namespace desktop
