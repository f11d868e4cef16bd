#pragma once
// A microphone whose every frame can be told apart: a pipe source fed in real time, 20 ms at a
// time, with each write waiting while the pipe is full (never dropping, never blocking its own
// end), so the source delivers exactly what was fed. Frame f of the feed holds the same 16-bit
// value on every channel, 2 + 2 * (f % 16000), so a stretch of any recording of it says which
// frames it holds: also the program's WAV, whose mix of equal channels is that value again and
// whose 16 kHz samples are every third frame of a 48 kHz take, unchanged.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::e2e {

inline constexpr std::size_t kCountPeriod = 16000;

inline std::int16_t counted_value(std::size_t frame) {
  return static_cast<std::int16_t>(2 + 2 * (frame % kCountPeriod));
}

// The sample the program's WAV holds for a fed value: the microphone's float, times 32767,
// truncated.
inline std::int16_t as_in_wav(std::int16_t fed) {
  return static_cast<std::int16_t>((static_cast<float>(fed) / 32767.0f) * 32767.0f);
}

// Which frame of the count period a WAV sample comes from, or nothing for a value the feed never
// makes (silence, or a mix of two frames).
inline std::optional<std::size_t> counted_frame_in_wav(std::int16_t sample) {
  static const std::vector<int> frame_of = [] {
    std::vector<int> table(32768, -1);
    for (std::size_t f = 0; f < kCountPeriod; ++f) {
      table[static_cast<std::size_t>(as_in_wav(counted_value(f)))] = static_cast<int>(f);
    }
    return table;
  }();
  if (sample < 0 || frame_of[static_cast<std::size_t>(sample)] < 0) return std::nullopt;
  return static_cast<std::size_t>(frame_of[static_cast<std::size_t>(sample)]);
}

class CountedFeed {
 public:
  // Feeds `frames` frames (or, without a count, until destroyed).
  CountedFeed(const std::string& fifo, unsigned rate, unsigned channels,
              std::optional<std::size_t> frames = std::nullopt)
      : fd_(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)),
        rate_(rate),
        channels_(channels),
        frames_(frames) {
    if (fd_ < 0) throw std::runtime_error("could not open " + fifo);
    thread_ = std::thread([this] { run(); });
  }
  ~CountedFeed() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  CountedFeed(const CountedFeed&) = delete;
  CountedFeed& operator=(const CountedFeed&) = delete;

  // Frames written so far; on a busy machine the feed falls behind the clock.
  std::size_t fed() const { return fed_.load(); }
  bool done() const { return done_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  void run() {
    // A reader that has gone shows as a failed write, not as a signal to the whole process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::size_t chunk = rate_ / 50;
    std::vector<std::int16_t> block(chunk * channels_);
    auto next = std::chrono::steady_clock::now();
    std::size_t frame = 0;
    while (!stop_ && (!frames_ || frame < *frames_)) {
      const std::size_t count = frames_ ? std::min(chunk, *frames_ - frame) : chunk;
      for (std::size_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels_; ++c)
          block[i * channels_ + c] = counted_value(frame + i);
      }
      if (!write_all(block.data(), count * channels_ * sizeof(std::int16_t))) {
        if (!stop_) failed_ = true;
        break;
      }
      frame += count;
      fed_ = frame;
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    done_ = true;
  }
  bool write_all(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
      const ssize_t n = ::write(fd_, p, bytes);
      if (n > 0) {
        p += n;
        bytes -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      // Full: wait for room, looking at the stop flag now and then.
      pollfd room{fd_, POLLOUT, 0};
      while (poll(&room, 1, 100) == 0) {
        if (stop_) return false;
      }
    }
    return true;
  }

  int fd_;
  unsigned rate_, channels_;
  std::optional<std::size_t> frames_;
  std::atomic<std::size_t> fed_{0};
  std::atomic<bool> stop_{false}, done_{false}, failed_{false};
  std::thread thread_;
};

}  // namespace quorvane::e2e
