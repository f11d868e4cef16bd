#pragma once
// The game's side of a voice device as the README sets it up: a null sink the program plays to and
// a remap source over its monitor that the game records in small fragments, as a voice chat does.
// The recording is made by parec, a client of the sound server's own; each block is kept with the
// moment it arrived.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::playback_test {

// The README's two devices, loaded into the private daemon: the sink `<name>` ("<description>")
// and the source `<name>_mic` ("<description>-Mic").
void load_voice_device(const std::string& name, const std::string& description);

class GameListener {
 public:
  using Clock = std::chrono::steady_clock;
  using Recording = std::vector<std::int16_t>;

  // Records the microphone of the voice device `name` (load_voice_device), mono at 48 kHz.
  explicit GameListener(const std::string& name);
  ~GameListener();

  static constexpr unsigned rate() { return 48000; }
  // Waits until `done` holds for the recording so far; false after the time limit.
  bool wait_until(const std::function<bool(const Recording&)>& done,
                  std::chrono::seconds limit = std::chrono::seconds(60));
  // Ends the recording; gives what it holds.
  Recording stop();
  // When the block holding this sample arrived (the end of time if it never did).
  Clock::time_point arrival_of(std::size_t index) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable grew_;
  Recording samples_;
  std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;
  bool ended_ = false;
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread reader_;
};

// Whether the recording ends with at least `quiet` samples of silence after some sound.
bool sound_has_ended(const GameListener::Recording& recording, std::size_t quiet);

}  // namespace quorvane::playback_test
