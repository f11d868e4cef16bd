#pragma once
// Helpers for tests that run under scripts/with-pulse.sh: load modules into the private daemon
// and feed pipe sources.

#include <cstdint>
#include <string>
#include <vector>

namespace pulse_test {

// Runs pactl with these arguments (no shell); returns its standard output, or throws.
std::string pactl(const std::vector<std::string>& arguments);

// A folder of the private daemon's own (its XDG_RUNTIME_DIR).
std::string runtime_dir();

// Loads a pipe source reading from a FIFO in the runtime folder; returns the FIFO's path.
std::string load_pipe_source(const std::string& name, const std::string& description,
                             const std::string& format, unsigned rate, unsigned channels);
// Loads a null sink.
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

}  // namespace pulse_test
