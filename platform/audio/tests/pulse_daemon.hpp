#pragma once
// Helpers for tests that run under scripts/with-pulse.sh: load modules into the private daemon
// and feed pipe sources.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_format.hpp"

namespace pulse_test {

// Runs pactl with these arguments (no shell); returns its standard output, or throws.
std::string pactl(const std::vector<std::string>& arguments);

// A folder of the private daemon's own (its XDG_RUNTIME_DIR).
std::string runtime_dir();

// Loads a pipe source reading from a FIFO in the runtime folder; returns the FIFO's path.
std::string load_pipe_source(const std::string& name, const std::string& description,
                             const std::string& format, unsigned rate, unsigned channels);
// Loads a null sink that does not rewind (its monitor then records exactly what was played).
void load_null_sink(const std::string& name, const std::string& description,
                    const std::string& format, unsigned rate, unsigned channels);

// Writes bytes to a FIFO (opened for writing, kept open until the object goes).
class FifoWriter {
 public:
  explicit FifoWriter(const std::string& path);
  ~FifoWriter();
  void write(const void* data, std::size_t bytes);

 private:
  int fd_ = -1;
};

// Records a source (a sink's monitor: "<sink>.monitor") as signed 16-bit samples (or, given
// SampleFormat::F32, as floats) in small fragments, on a thread of its own, from construction
// until stop().
class SourceRecorder {
 public:
  SourceRecorder(const std::string& source, unsigned rate, unsigned channels,
                 audio::SampleFormat format = audio::SampleFormat::I16);
  ~SourceRecorder();
  std::vector<std::int16_t> stop();
  std::vector<float> stop_float();
  // When each block arrived: the count of samples received so far after it, and the time.
  std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> arrivals() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The position of the first sample of `needle` in `haystack`, or -1.
long find_block(const std::vector<std::int16_t>& haystack, const std::vector<std::int16_t>& needle);
// The same for floats that may each differ by up to `tolerance`.
long find_block_near(const std::vector<float>& haystack, const std::vector<float>& needle,
                     float tolerance);

}  // namespace pulse_test
