#pragma once
// A scriptable audio layer for tests. Devices are declared with what they answer; every
// operation that touches a stream is written to a journal ("build output Speakers",
// "play Speakers", "drain Speakers", "drop Speakers", …) so tests can check the order of events.
// Input is fed by the test through deliver(); a playing output stream is pumped by a thread of
// its own, in periods of `period_frames`, and what it was given is kept on its device.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/host.hpp"

namespace audio::fake {

using Journal = std::function<void(const std::string& entry)>;

enum class OutputPump {
  Run,              // a thread asks for samples every period until the stream is dropped
  Never,            // the stream plays but never asks for samples
  DiscardCallback,  // the stream lets its data callback go as soon as it starts
};

struct DeviceSetup {
  std::string name;
  Direction direction = Direction::Capture;
  StreamConfig config{1, 48000, SampleFormat::F32};
  std::optional<std::string> name_error{};
  std::optional<std::string> config_error{};
  std::optional<std::string> build_error{};
  std::optional<std::string> play_error{};
  OutputPump pump = OutputPump::Run;
  std::size_t period_frames = 480;
  unsigned period_ms = 1;
};

class FakeHost;

class FakeDevice : public Device {
 public:
  FakeDevice(DeviceSetup setup, std::shared_ptr<FakeHost> host);
  ~FakeDevice() override;

  Direction direction() const override { return setup_.direction; }
  base::Result<std::string> name() const override;
  base::Result<StreamConfig> default_input_config() const override;
  base::Result<StreamConfig> default_output_config() const override;
  base::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                           InputCallback data,
                                                           ErrorCallback error) override;
  base::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                            OutputCallback data,
                                                            ErrorCallback error) override;

  const DeviceSetup& setup() const { return setup_; }
  DeviceSetup& setup() { return setup_; }

  // Hands one block to the playing input stream on the calling thread. False when no input
  // stream of this device is playing, or the block's type is not the stream's.
  bool deliver(const std::vector<std::int16_t>& block);
  bool deliver(const std::vector<std::uint16_t>& block);
  bool deliver(const std::vector<float>& block);
  // Calls the error callback of the newest stream of this device that is still alive.
  bool raise_error(const std::string& description);

  // The configurations streams were built with, in order.
  std::vector<StreamConfig> built_configs() const;
  // Every sample each output stream handed over (as doubles, so integers stay exact), in order
  // of the streams' creation.
  std::vector<std::vector<double>> played() const;

  struct Shared;

 private:
  template <class T>
  bool deliver_block(const std::vector<T>& block);

  DeviceSetup setup_;
  std::weak_ptr<FakeHost> host_;
  std::shared_ptr<Shared> shared_;
};

class FakeHost : public Host, public std::enable_shared_from_this<FakeHost> {
 public:
  static std::shared_ptr<FakeHost> create();

  std::shared_ptr<FakeDevice> add_device(DeviceSetup setup);

  // Default devices by name; the element used is that of the call's number (the last one from
  // then on). An absent name, or one no device has, means no default device.
  void set_default_input(std::vector<std::optional<std::string>> names);
  void set_default_output(std::vector<std::optional<std::string>> names);
  // From the given call of devices() (counted from 1) on, devices() fails with `description`.
  void fail_devices_from_call(int call, std::string description);
  void fail_input_devices(std::string description);
  void set_journal(Journal journal);

  base::Result<std::vector<DevicePtr>> devices() override;
  base::Result<std::vector<DevicePtr>> input_devices() override;
  DevicePtr default_input_device() override;
  DevicePtr default_output_device() override;

  void record(const std::string& entry);
  int devices_calls() const;

 private:
  FakeHost() = default;
  DevicePtr find(const std::vector<std::optional<std::string>>& names, int call,
                 Direction direction);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::vector<std::optional<std::string>> default_input_;
  std::vector<std::optional<std::string>> default_output_;
  int default_input_calls_ = 0;
  int default_output_calls_ = 0;
  int devices_calls_ = 0;
  int devices_fail_from_ = 0;
  std::string devices_error_;
  std::optional<std::string> input_devices_error_;
  Journal journal_;
};

}  // namespace audio::fake
