// Runs against the private daemon of scripts/with-pulse.sh ("Speakers", the default sink, and
// "Game Voice"); each test loads the extra devices it needs under names of its own.
#include "audio/pulse/pulse_host.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "pulse_daemon.hpp"

namespace {

using audio::Direction;
using audio::SampleFormat;
using namespace std::chrono_literals;

// Keeps the names of the devices facing direction d, in the order the host listed them.
std::vector<std::string> names_of(const std::vector<audio::DevicePtr>& devices, Direction d) {
  std::vector<std::string> names;
  for (const auto& device : devices) {
    if (device->direction() == d) names.push_back(*device->name());
  }
  return names;
}

// Lists the devices again on every call, so the config test can find a sink it loaded after the
// host was made. Returns nullptr both when listing fails and when no name matches; the first match
// wins.
audio::DevicePtr find(audio::Host& host, const std::string& name) {
  auto devices = host.devices();
  if (!devices) return nullptr;
  for (const auto& device : *devices) {
    if (*device->name() == name) return device;
  }
  return nullptr;
}

// Monitors of sinks must not be offered as capture devices. The check looks for "Monitor" in each
// capture name, because names are descriptions.
TEST(PulseHost, NamesAreDescriptionsAndMonitorsAreNoCaptureDevices) {
  auto host = audio::pulse::make_pulse_host();
  auto devices = host->devices();
  ASSERT_TRUE(devices.ok()) << devices.error();
  auto outputs = names_of(*devices, Direction::Render);
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Speakers"), outputs.end());
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Game Voice"), outputs.end());
  for (const auto& name : names_of(*devices, Direction::Capture)) {
    EXPECT_EQ(name.find("Monitor"), std::string::npos) << name;
  }
  auto output = host->default_output_device();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(*output->name(), "Speakers");
}

// This changes the default source on the shared daemon, and the change stays for every test that
// runs after this one.
TEST(PulseHost, AMonitorThatIsTheServersDefaultSourceIsNoDefaultInput) {
  pulse_test::pactl({"set-default-source", "speakers.monitor"});
  auto host = audio::pulse::make_pulse_host();
  EXPECT_EQ(host->default_input_device(), nullptr);
}

// The device's own rate and channels; its own format where the program takes it, else 32-bit
// float, which the server converts to and from the device's format.
TEST(PulseHost, DefaultConfigIsTheDevicesRateAndChannelsInAFormatTheProgramTakes) {
  // Each case pairs a server sample format with the format the default config must report for it.
  struct Case {
    const char* pulse_format;
    SampleFormat format;
  };
  // Only s16 (either byte order) and float32le keep their own format; every other format is
  // reported as F32.
  const Case cases[] = {{"s16le", SampleFormat::I16},     {"s16be", SampleFormat::I16},
                        {"float32le", SampleFormat::F32}, {"s24le", SampleFormat::F32},
                        {"s32le", SampleFormat::F32},     {"u8", SampleFormat::F32},
                        {"s24-32le", SampleFormat::F32},  {"alaw", SampleFormat::F32},
                        {"ulaw", SampleFormat::F32}};
  auto host = audio::pulse::make_pulse_host();
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own module name (cfg1 to cfg9), because the sinks stay loaded. The lookup
    // goes by description, which carries the format.
    const auto name = "cfg" + std::to_string(++n);
    pulse_test::load_null_sink(name, "Config " + std::string(c.pulse_format), c.pulse_format, 32000,
                               3);
    auto device = find(*host, "Config " + std::string(c.pulse_format));
    ASSERT_NE(device, nullptr) << c.pulse_format;
    auto config = device->default_output_config();
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(*config, (audio::StreamConfig{3, 32000, c.format})) << c.pulse_format;
    // A sink offers no input config, because its monitor is not a capture device.
    EXPECT_FALSE(device->default_input_config().ok());
  }
}

// The pipe source plays what the FIFO receives; the test checks that it comes through the input
// stream unchanged.
TEST(PulseHost, RecordsFromAPipeSourceExactlyWhatWasFed) {
  const auto fifo = pulse_test::load_pipe_source("rec_mic", "Test Microphone", "s16le", 16000, 1);
  auto host = audio::pulse::make_pulse_host();
  auto device = find(*host, "Test Microphone");
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(*config, (audio::StreamConfig{1, 16000, SampleFormat::I16}));

  // The callback runs on the stream's thread while the loop below reads got, so both sides take
  // this mutex.
  std::mutex mutex;
  std::vector<std::int16_t> got;
  auto stream = device->build_input_stream(
      *config,
      std::function<void(std::span<const std::int16_t>)>([&](std::span<const std::int16_t> b) {
        std::lock_guard lock(mutex);
        got.insert(got.end(), b.begin(), b.end());
      }),
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->play().ok());

  // Values run from 1 to 30000 and are never 0, so the fed block can be told apart from the
  // silence around it. For example, i = 4 gives 31676 % 30000 + 1 = 1677.
  std::vector<std::int16_t> fed(16000);
  for (std::size_t i = 0; i < fed.size(); ++i) {
    fed[i] = static_cast<std::int16_t>(1 + (i * 7919) % 30000);
  }
  {
    pulse_test::FifoWriter writer(fifo);
    writer.write(fed.data(), fed.size() * sizeof(std::int16_t));
    // Polls for up to 10 s until 16000 non-zero samples have arrived. The writer stays open until
    // the wait ends.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex);
        if (std::count_if(got.begin(), got.end(), [](auto v) { return v != 0; }) >= 16000) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  // Destroys the stream before got is read below without the lock.
  stream->reset();
  // The source plays silence while nobody writes; the fed block is found whole among it.
  auto start = std::find_if(got.begin(), got.end(), [](auto v) { return v != 0; });
  // The first non-zero sample is taken as the start of the fed block, and the whole block must
  // follow it contiguously.
  ASSERT_GE(std::distance(start, got.end()), 16000);
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), start));
}

// Points the layer at another server for the life of the object.
class OtherServer {
 public:
  // Saves the current PULSE_SERVER value and puts the given address in its place.
  explicit OtherServer(const std::string& address) : saved_(std::getenv("PULSE_SERVER")) {
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  // Puts the saved value back, so later tests reach the private daemon again.
  ~OtherServer() { setenv("PULSE_SERVER", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// The socket path exists in nobody's listing, so connecting fails at once. The test checks that
// the failure is reported rather than waited on.
TEST(PulseHost, AServerThatIsNotThereIsAFailureNotAHang) {
  OtherServer server("unix:" + pulse_test::runtime_dir() + "/nobody-listens");
  auto host = audio::pulse::make_pulse_host({.time_out = 2000ms});
  auto devices = host->devices();
  ASSERT_FALSE(devices.ok());
  // rfind(..., 0) == 0 checks that the message starts with this prefix.
  EXPECT_EQ(devices.error().rfind("could not connect to the sound server: ", 0), 0u)
      << devices.error();
  EXPECT_EQ(host->default_output_device(), nullptr);
}

TEST(PulseHost, AServerThatNeverAnswersIsGivenUpAtTheTimeOut) {
  // A socket that accepts connections and then says nothing.
  const auto path = pulse_test::runtime_dir() + "/silent";
  // Binding and listening are enough for the kernel to complete connections. Nothing ever calls
  // accept or writes, so the client waits for an answer that never comes.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  OtherServer server("unix:" + path);
  auto host = audio::pulse::make_pulse_host({.time_out = 300ms});
  const auto started = std::chrono::steady_clock::now();
  auto devices = host->devices();
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error(),
            "could not connect to the sound server: the sound server did not answer in time");
  // The lower bound leaves 10 ms of slack below the 300 ms time-out. The upper bound shows the
  // wait was cut off rather than left to run.
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, 3s);
  close(listener);
}

}  // namespace
