/*
 * Test helpers that drive a sound server through the pactl command, feed pipe sources through
 * fifos, and record a source through the layer's own record stream. pactl runs a child and returns
 * its standard output, throwing on any failure; the module loaders build their arguments for it.
 * SourceRecorder opens and starts its stream in the constructor and collects samples under a mutex
 * from the loop thread. stop() ends the stream before reading those samples. find_block and
 * find_block_near locate a sequence of samples in a recording.
 */
#include "pulse_daemon.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pulse_stream.hpp"

extern char** environ;

namespace pulse_test {

// Runs pactl from PATH with the given arguments and returns its standard output, captured through
// a pipe. It throws if the pipe, the spawn or the command fails, or if pactl exits nonzero.
std::string pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_strings{"pactl"};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and its copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so read sees end of file once the child exits.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("could not run pactl");
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The message names only the first argument, the pactl subcommand.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("pactl failed: " + argv_strings[1]);
  }
  return text;
}

std::string runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // The fifo paths are built under this directory, so it must be set.
  if (dir == nullptr) throw std::runtime_error("run under scripts/with-pulse.sh");
  return dir;
}

std::string load_pipe_source(const std::string& name, const std::string& description,
                             const std::string& format, unsigned rate, unsigned channels) {
  // The fifo path is returned for a FifoWriter. The module gets the source name, format, rate,
  // channels and a description property.
  const auto path = runtime_dir() + "/" + name + ".fifo";
  pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + path,
         "format=" + format, "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
         "source_properties=\"device.description='" + description + "'\""});
  return path;
}

void load_null_sink(const std::string& name, const std::string& description,
                    const std::string& format, unsigned rate, unsigned channels) {
  // norewinds=1 is passed along with the sink's format, rate, channels and description.
  pactl({"load-module", "module-null-sink", "sink_name=" + name, "norewinds=1", "format=" + format,
         "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
         "sink_properties=\"device.description='" + description + "'\""});
}

FifoWriter::FifoWriter(const std::string& path) {
  // Opening a fifo for writing blocks until a reader has opened it.
  fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("could not open " + path);
}

FifoWriter::~FifoWriter() {
  if (fd_ >= 0) close(fd_);
}

void FifoWriter::write(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  // Loops over partial writes; a write of zero bytes or an error throws.
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n <= 0) throw std::runtime_error("could not write to the pipe source");
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
}

// Recorded through the layer's own record stream: it asks for small fragments with an adjusted
// latency, which also keeps a null sink from rendering seconds ahead of the clock (it renders in
// blocks as long as the smallest latency anybody asked of it).
struct SourceRecorder::State {
  std::shared_ptr<audio::pulse::Connection> connection;
  // Guards samples, floats and arrivals, which the loop thread fills while the test reads them.
  std::mutex mutex;
  std::vector<std::int16_t> samples;
  std::vector<float> floats;
  // Each entry pairs the total sample count after a block with the time it arrived.
  std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> arrivals;
  // Declared last, so it is destroyed first, before the buffers its callback writes to.
  std::unique_ptr<audio::Stream> stream;
};

SourceRecorder::SourceRecorder(const std::string& source, unsigned rate, unsigned channels,
                               audio::SampleFormat format)
    : state_(std::make_unique<State>()) {
  // A null sink renders ahead of the clock in blocks of the latency asked of it, two seconds
  // while nobody asks; it takes a new latency only from the moment it resumes. So the sink is
  // suspended while the recording connects and resumed with the recording's latency in force.
  const std::string suffix = ".monitor";
  std::string sink;
  // Only a name longer than the suffix and ending in it counts as a monitor; the sink is that name
  // without the suffix.
  if (source.size() > suffix.size() && source.ends_with(suffix)) {
    sink = source.substr(0, source.size() - suffix.size());
    pactl({"suspend-sink", sink, "1"});
  }
  // The recorder has its own connection, with a five-second time-out.
  state_->connection =
      std::make_shared<audio::pulse::Connection>("test recorder", std::chrono::seconds(5));
  audio::pulse::StreamTarget target{source, {}};
  // The target's map is the default map for the channel count.
  pa_channel_map_init_auto(&target.channel_map, channels, PA_CHANNEL_MAP_DEFAULT);
  auto* state = state_.get();
  audio::InputCallback data;
  // F32 records into floats; every other format is recorded as I16 into samples.
  if (format == audio::SampleFormat::F32) {
    data = std::function<void(std::span<const float>)>([state](std::span<const float> block) {
      std::lock_guard lock(state->mutex);
      state->floats.insert(state->floats.end(), block.begin(), block.end());
      state->arrivals.emplace_back(state->floats.size(), std::chrono::steady_clock::now());
    });
  } else {
    format = audio::SampleFormat::I16;
    data = std::function<void(std::span<const std::int16_t>)>(
        [state](std::span<const std::int16_t> block) {
          std::lock_guard lock(state->mutex);
          state->samples.insert(state->samples.end(), block.begin(), block.end());
          state->arrivals.emplace_back(state->samples.size(), std::chrono::steady_clock::now());
        });
  }
  // Default-constructed options are passed, and errors the stream reports after opening are
  // ignored.
  auto stream = audio::pulse::open_record_stream(
      state_->connection, {}, target, {static_cast<std::uint16_t>(channels), rate, format},
      std::move(data), [](const std::string&) {});
  if (!stream) throw std::runtime_error("could not record " + source + ": " + stream.error());
  if (auto played = (*stream)->play(); !played) {
    throw std::runtime_error("could not record " + source + ": " + played.error());
  }
  state_->stream = std::move(*stream);
  // The sink resumes only now that the recording runs.
  if (!sink.empty()) pactl({"suspend-sink", sink, "0"});
}

// The result is dropped; stopping again is harmless, since resetting an empty pointer does
// nothing.
SourceRecorder::~SourceRecorder() { (void)stop(); }

std::vector<std::int16_t> SourceRecorder::stop() {
  // Resetting the stream first ends its callbacks and, through the record stream's teardown, hands
  // over what the server had already sent; the copy is then taken under the lock.
  state_->stream.reset();
  std::lock_guard lock(state_->mutex);
  return state_->samples;
}

// Same as stop, for a float recording.
std::vector<float> SourceRecorder::stop_float() {
  state_->stream.reset();
  std::lock_guard lock(state_->mutex);
  return state_->floats;
}

std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>>
SourceRecorder::arrivals() const {
  // The copy is taken under the lock, so the stream may keep recording meanwhile.
  std::lock_guard lock(state_->mutex);
  return state_->arrivals;
}

// Returns the index of the first exact occurrence of needle, or -1; an empty needle matches at 0.
long find_block(const std::vector<std::int16_t>& haystack,
                const std::vector<std::int16_t>& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

}  // namespace pulse_test

namespace pulse_test {

// As find_block, but two samples match when they differ by at most tolerance.
long find_block_near(const std::vector<float>& haystack, const std::vector<float>& needle,
                     float tolerance) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [&](float a, float b) { return std::fabs(a - b) <= tolerance; });
  return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

}  // namespace pulse_test
