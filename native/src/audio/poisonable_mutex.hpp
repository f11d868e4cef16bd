#pragma once
// A mutex that remembers when a holder failed (left by an exception) while holding it, so later
// holders can tell that what it guards may be half-changed.

#include <exception>
#include <mutex>

namespace quorvane {

class PoisonableMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableMutex& mutex)
        : mutex_(mutex), lock_(mutex.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) mutex_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return mutex_.poisoned_; }

   private:
    PoisonableMutex& mutex_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace quorvane
