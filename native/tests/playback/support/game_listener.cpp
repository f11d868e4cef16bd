/*
 * Builds the game side of a voice device on the private sound server and records it.
 * load_voice_device adds a null sink plus a remap source over its monitor. GameListener runs parec
 * on that source and pipes raw 16-bit mono samples to a reader thread. The thread appends whole
 * samples and logs each read's size and arrival time, waking waiters. wait_until, stop and
 * arrival_of read that state under one mutex, and stopping parec ends the thread.
 */
#include "game_listener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "played_sound.hpp"
#include "pulse_daemon.hpp"

extern char** environ;

namespace quorvane::playback_test {

void load_voice_device(const std::string& name, const std::string& description) {
  // As the README has it: no options beyond the names, so the sink rewinds like any other.
  pulse_test::pactl({"load-module", "module-null-sink", "sink_name=" + name,
                     "sink_properties=device.description=" + description});
  pulse_test::pactl({"load-module", "module-remap-source", "master=" + name + ".monitor",
                     "source_name=" + name + "_mic",
                     "source_properties=device.description=" + description + "-Mic"});
}

namespace {

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

GameListener::GameListener(const std::string& name) {
  // An idle null sink renders up to two seconds ahead, and takes a shorter latency only from the
  // moment it resumes: a game's voice chat that has been listening for a while hears it in its
  // own small fragments, and so does this recording once it is connected to a suspended sink.
  pulse_test::pactl({"suspend-sink", name, "1"});
  // parec's connection shows up as one more source output, so comparing line counts tells when it
  // has attached.
  const auto outputs_before = count_lines(pulse_test::pactl({"list", "short", "source-outputs"}));
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"parec",
                                   "--device=" + name + "_mic",
                                   "--format=s16le",
                                   "--rate=" + std::to_string(rate()),
                                   "--channels=1",
                                   "--raw",
                                   "--latency-msec=20"};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const int spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once parec exits; otherwise the reader
  // would never see the end.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("could not start parec");
  }
  out_ = pipe_fds[0];
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  // Waits up to 30 s for the recorder to attach to the suspended sink before resuming it. After
  // the limit it resumes the sink anyway.
  while (count_lines(pulse_test::pactl({"list", "short", "source-outputs"})) <= outputs_before &&
         Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pulse_test::pactl({"suspend-sink", name, "0"});
  reader_ = std::thread([this] {
    char buffer[4096];
    std::string pending;
    for (;;) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        ended_ = true;
        grew_.notify_all();
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      // A read may stop mid-sample. Only whole two-byte samples are copied as they are, and an odd
      // byte waits in pending for the next read.
      const std::size_t whole = pending.size() / 2;
      const auto start = samples_.size();
      samples_.resize(start + whole);
      std::memcpy(samples_.data() + start, pending.data(), whole * 2);
      pending.erase(0, whole * 2);
      // Pairs the recording's size after this read with its arrival time. arrival_of looks for the
      // first pair whose size exceeds the index.
      arrivals_.emplace_back(samples_.size(), Clock::now());
      grew_.notify_all();
    }
  });
}

GameListener::~GameListener() { (void)stop(); }

bool GameListener::wait_until(const std::function<bool(const Recording&)>& done,
                              std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // Also wakes when the reader ends. The result is true only if the condition held and the
  // recording has not ended.
  return grew_.wait_for(lock, limit, [&] { return ended_ || done(samples_); }) && !ended_;
}

GameListener::Recording GameListener::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
  std::lock_guard lock(mutex_);
  return samples_;
}

GameListener::Clock::time_point GameListener::arrival_of(std::size_t index) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(arrivals_.begin(), arrivals_.end(),
                         [&](const auto& arrival) { return arrival.first > index; });
  // Example: with pairs (960, t1) and (1920, t2), index 959 gives t1, 960 gives t2, and 1920 gives
  // the maximum time point.
  return it == arrivals_.end() ? Clock::time_point::max() : it->second;
}

bool sound_has_ended(const GameListener::Recording& recording, std::size_t quiet) {
  if (recording.size() <= quiet) return false;
  const auto tail = recording.end() - static_cast<std::ptrdiff_t>(quiet);
  // Requires sound before the quiet tail, so a recording that was silent throughout has not ended.
  return std::none_of(tail, recording.end(), audible) &&
         std::any_of(recording.begin(), tail, audible);
}

}  // namespace quorvane::playback_test
