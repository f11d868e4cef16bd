#pragma once
// A one-message channel from an output callback to the waiting playback. The channel closes
// when its only sender is destroyed, so a callback that goes away without signalling is seen.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvane {

class CompletionChannel {
 public:
  enum class Outcome { Received, Closed, TimedOut };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<CompletionChannel> channel) : channel_(std::move(channel)) {}
    ~Sender() {
      if (channel_) channel_->close();
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    void send() const { channel_->deliver(); }

   private:
    std::shared_ptr<CompletionChannel> channel_;
  };

  Outcome wait_for(std::chrono::duration<double> time_out) {
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_for(lock, time_out, [&] { return received_ || closed_; });
    if (received_) return Outcome::Received;
    return settled ? Outcome::Closed : Outcome::TimedOut;
  }

 private:
  void deliver() {
    std::lock_guard lock(mutex_);
    received_ = true;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool received_ = false;
  bool closed_ = false;
};

}  // namespace quorvane
