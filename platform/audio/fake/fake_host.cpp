/*
 * Implements the scriptable test host declared in the header. FakeHost owns the devices it adds,
 * and it answers device listings and default-device queries from scripted names and failures,
 * counting each call. Each FakeDevice shares one Shared record with every stream it builds; that
 * record lists the live streams and collects the built configurations and pumped samples. Tests
 * push input through FakeDevice::deliver, which hands the block to the newest playing stream,
 * while a playing output stream in Run mode fills buffers on a thread of its own. Wherever both
 * are held, the device's mutex is taken before a stream's callback mutex.
 */
#include "audio/fake/fake_host.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace audio::fake {

namespace {

class FakeStream;

}  // namespace

// Guarded by its mutex, and kept alive by every stream built from the device as well as by the
// device itself.
struct FakeDevice::Shared {
  std::mutex mutex;
  std::vector<FakeStream*> live;  // streams not yet dropped, oldest first
  // Every requested configuration, including builds that then failed.
  std::vector<StreamConfig> built;
  // One entry per stream in creation order, input streams included; only the output pump appends
  // samples, so the entries of input streams stay empty.
  std::vector<std::vector<double>> played;
};

namespace {

class FakeStream : public Stream {
 public:
  FakeStream(std::shared_ptr<FakeDevice::Shared> shared, std::weak_ptr<FakeHost> host,
             const DeviceSetup& setup, InputCallback input, OutputCallback output,
             ErrorCallback error, bool is_output)
      : shared_(std::move(shared)),
        host_(std::move(host)),
        setup_(setup),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)),
        is_output_(is_output) {
    // Reserving the played slot and joining live under one lock ties played_index_ to the stream's
    // place in creation order.
    std::lock_guard lock(shared_->mutex);
    played_index_ = shared_->played.size();
    shared_->played.emplace_back();
    shared_->live.push_back(this);
  }

  ~FakeStream() override {
    // The pump thread is joined first, so no pump_once touches the shared record or the callbacks
    // after this point.
    stop_pump();
    {
      std::lock_guard lock(shared_->mutex);
      // Once out of live, the device's deliver and raise_error can no longer reach this stream.
      std::erase(shared_->live, this);
    }
    // The callback lock makes sure no delivery is running into a stream that is going away.
    std::lock_guard callback_lock(callback_mutex_);
    input_ = InputCallback{};
    output_ = OutputCallback{};
    error_ = nullptr;
    journal("drop ");
  }

  base::Status play() override {
    // Journalled before the scripted failure is checked, so a failed play still shows up; playing_
    // then stays false.
    journal("play ");
    if (setup_.play_error) return base::fail(*setup_.play_error);
    playing_ = true;
    // Input streams have no thread; being playing only makes them eligible for deliver.
    if (!is_output_) return {};
    switch (setup_.pump) {
      case OutputPump::Run:
        // The thread captures this, and the destructor joins it before any member goes away.
        pump_ = std::thread([this] { pump(); });
        break;
      case OutputPump::Never:
        break;
      case OutputPump::DiscardCallback: {
        std::lock_guard callback_lock(callback_mutex_);
        // The stream plays but holds no callback, and no thread is started.
        output_ = OutputCallback{};
        break;
      }
    }
    return {};
  }

  base::Status drain(std::chrono::milliseconds) override {
    journal("drain ");
    // Stops and joins the pump at once, ignoring the time-out; playing_ stays true.
    stop_pump();
    return {};
  }

  bool playing() const { return playing_; }

  template <class T>
  bool deliver(const std::vector<T>& block) {
    // Held for the whole call so the destructor cannot clear input_ mid-delivery; deliver_block
    // holds the device's mutex around this call, so the test's callback runs under both locks.
    std::lock_guard callback_lock(callback_mutex_);
    // get_if matches only T's alternative, so a block of another sample type yields false, and an
    // output stream's default-constructed, empty input callback yields false as well.
    auto* callback = std::get_if<std::function<void(std::span<const T>)>>(&input_);
    if (!playing_ || callback == nullptr || !*callback) return false;
    (*callback)(std::span<const T>(block));
    return true;
  }

  bool raise_error(const std::string& description) {
    std::lock_guard callback_lock(callback_mutex_);
    // False when no error callback was given or the destructor has already cleared it.
    if (!error_) return false;
    error_(description);
    return true;
  }

 private:
  void journal(const std::string& what) {
    // An entry reads, for example, "play Speakers"; once the host is destroyed nothing is
    // recorded.
    if (auto host = host_.lock()) host->record(what + setup_.name);
  }

  void stop_pump() {
    stopping_ = true;
    if (pump_.joinable()) pump_.join();
  }

  template <class T>
  bool pump_once(std::size_t slots) {
    // Slots start value-initialised to zero, so any slot the callback leaves unwritten is recorded
    // as zero.
    std::vector<T> buffer(slots);
    {
      std::lock_guard callback_lock(callback_mutex_);
      auto* callback = std::get_if<std::function<void(std::span<T>)>>(&output_);
      if (callback == nullptr || !*callback) return false;
      (*callback)(std::span<T>(buffer));
    }
    // The callback lock is released before the device's mutex is taken, which keeps the
    // device-then-callback order used elsewhere.
    std::lock_guard lock(shared_->mutex);
    auto& played = shared_->played[played_index_];
    // Samples are widened to double, so int16, uint16 and float values are kept exactly.
    played.insert(played.end(), buffer.begin(), buffer.end());
    return true;
  }

  void pump() {
    // Interleaved slots per period: 480 frames of 2 channels give 960; a configuration with 0
    // channels is pumped as 1 channel, giving 480.
    const std::size_t slots =
        setup_.period_frames * std::max<std::size_t>(setup_.config.channels, 1);
    while (!stopping_) {
      switch (setup_.config.format) {
        case SampleFormat::I16:
          pump_once<std::int16_t>(slots);
          break;
        case SampleFormat::U16:
          pump_once<std::uint16_t>(slots);
          break;
        // Every format other than I16 and U16 is pumped as float.
        default:
          pump_once<float>(slots);
          break;
      }
      // stopping_ is checked only between periods, so a stop can wait up to one period plus one
      // callback.
      std::this_thread::sleep_for(std::chrono::milliseconds(setup_.period_ms));
    }
  }

  std::shared_ptr<FakeDevice::Shared> shared_;
  std::weak_ptr<FakeHost> host_;
  DeviceSetup setup_;
  std::mutex callback_mutex_;
  InputCallback input_;
  OutputCallback output_;
  ErrorCallback error_;
  bool is_output_;
  std::size_t played_index_ = 0;
  std::atomic<bool> playing_{false};
  std::atomic<bool> stopping_{false};
  std::thread pump_;
};

}  // namespace

// The host is held weakly while the host owns its devices strongly, so neither keeps the other
// alive.
FakeDevice::FakeDevice(DeviceSetup setup, std::shared_ptr<FakeHost> host)
    : setup_(std::move(setup)), host_(host), shared_(std::make_shared<Shared>()) {}

FakeDevice::~FakeDevice() = default;

base::Result<std::string> FakeDevice::name() const {
  if (setup_.name_error) return base::fail(*setup_.name_error);
  return setup_.name;
}

base::Result<StreamConfig> FakeDevice::default_input_config() const {
  // The scripted config error takes precedence over the direction check.
  if (setup_.config_error) return base::fail(*setup_.config_error);
  if (setup_.direction != Direction::Capture) return base::fail("not a capture device");
  return setup_.config;
}

base::Result<StreamConfig> FakeDevice::default_output_config() const {
  if (setup_.config_error) return base::fail(*setup_.config_error);
  if (setup_.direction != Direction::Render) return base::fail("not an output device");
  return setup_.config;
}

base::Result<std::unique_ptr<Stream>> FakeDevice::build_input_stream(const StreamConfig& config,
                                                                     InputCallback data,
                                                                     ErrorCallback error) {
  {
    std::lock_guard lock(shared_->mutex);
    // Recorded before any failure check, so built_configs lists failed attempts too.
    shared_->built.push_back(config);
  }
  if (setup_.build_error) return base::fail(*setup_.build_error);
  // The alternative held by data must name the requested format.
  if (callback_format(data) != config.format) return base::fail("callback of the wrong format");
  if (auto host = host_.lock()) host->record("build input " + setup_.name);
  // The input stream gets the device's setup unchanged; the requested config is only recorded.
  return std::unique_ptr<Stream>(std::make_unique<FakeStream>(
      shared_, host_, setup_, std::move(data), OutputCallback{}, std::move(error), false));
}

base::Result<std::unique_ptr<Stream>> FakeDevice::build_output_stream(const StreamConfig& config,
                                                                      OutputCallback data,
                                                                      ErrorCallback error) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->built.push_back(config);
  }
  if (setup_.build_error) return base::fail(*setup_.build_error);
  if (callback_format(data) != config.format) return base::fail("callback of the wrong format");
  if (auto host = host_.lock()) host->record("build output " + setup_.name);
  // The copy carries the requested config, so the pump uses its format and channel count rather
  // than the device default.
  DeviceSetup setup = setup_;
  setup.config = config;
  return std::unique_ptr<Stream>(std::make_unique<FakeStream>(
      shared_, host_, setup, InputCallback{}, std::move(data), std::move(error), true));
}

template <class T>
bool FakeDevice::deliver_block(const std::vector<T>& block) {
  std::lock_guard lock(shared_->mutex);
  // Newest stream first: the first playing one gets the block, and its answer is final, so older
  // playing streams are never tried.
  for (auto it = shared_->live.rbegin(); it != shared_->live.rend(); ++it) {
    if ((*it)->playing()) return (*it)->deliver(block);
  }
  return false;
}

bool FakeDevice::deliver(const std::vector<std::int16_t>& block) { return deliver_block(block); }
bool FakeDevice::deliver(const std::vector<std::uint16_t>& block) { return deliver_block(block); }
bool FakeDevice::deliver(const std::vector<float>& block) { return deliver_block(block); }

bool FakeDevice::raise_error(const std::string& description) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->live.empty()) return false;
  // The newest live stream, whether playing or not.
  return shared_->live.back()->raise_error(description);
}

std::vector<StreamConfig> FakeDevice::built_configs() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->built;
}

std::vector<std::vector<double>> FakeDevice::played() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->played;
}

// The constructor is private, so make_shared cannot reach it; create ensures every host is owned
// by a shared_ptr, which add_device's shared_from_this needs.
std::shared_ptr<FakeHost> FakeHost::create() { return std::shared_ptr<FakeHost>(new FakeHost()); }

std::shared_ptr<FakeDevice> FakeHost::add_device(DeviceSetup setup) {
  auto device = std::make_shared<FakeDevice>(std::move(setup), shared_from_this());
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  return device;
}

void FakeHost::set_default_input(std::vector<std::optional<std::string>> names) {
  std::lock_guard lock(mutex_);
  default_input_ = std::move(names);
}

void FakeHost::set_default_output(std::vector<std::optional<std::string>> names) {
  std::lock_guard lock(mutex_);
  default_output_ = std::move(names);
}

void FakeHost::fail_devices_from_call(int call, std::string description) {
  std::lock_guard lock(mutex_);
  devices_fail_from_ = call;
  devices_error_ = std::move(description);
}

void FakeHost::fail_input_devices(std::string description) {
  std::lock_guard lock(mutex_);
  input_devices_error_ = std::move(description);
}

void FakeHost::set_journal(Journal journal) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(journal);
}

void FakeHost::record(const std::string& entry) {
  Journal journal;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so a journal that calls back into the host does
    // not block on the non-recursive mutex.
    journal = journal_;
  }
  if (journal) journal(entry);
}

int FakeHost::devices_calls() const {
  std::lock_guard lock(mutex_);
  return devices_calls_;
}

base::Result<std::vector<DevicePtr>> FakeHost::devices() {
  std::lock_guard lock(mutex_);
  // Failed calls are counted too: after fail_devices_from_call(3, ...), calls 1 and 2 list devices
  // and every later one fails. A start of 0 never fails.
  ++devices_calls_;
  if (devices_fail_from_ > 0 && devices_calls_ >= devices_fail_from_) {
    return base::fail(devices_error_);
  }
  std::vector<DevicePtr> all;
  // Two passes put capture devices first, each group in the order the devices were added.
  for (auto direction : {Direction::Capture, Direction::Render}) {
    for (const auto& device : devices_) {
      if (device->direction() == direction) all.push_back(device);
    }
  }
  return all;
}

base::Result<std::vector<DevicePtr>> FakeHost::input_devices() {
  std::lock_guard lock(mutex_);
  // Once set, this failure applies to every later call, and these calls are not counted.
  if (input_devices_error_) return base::fail(*input_devices_error_);
  std::vector<DevicePtr> inputs;
  for (const auto& device : devices_) {
    if (device->direction() == Direction::Capture) inputs.push_back(device);
  }
  return inputs;
}

DevicePtr FakeHost::find(const std::vector<std::optional<std::string>>& names, int call,
                         Direction direction) {
  if (names.empty()) return nullptr;
  // call is at least 1 because the callers pre-increment it; with names {A, B}, call 1 picks A,
  // and call 2 and every later call pick B.
  const auto& name = names[std::min<std::size_t>(static_cast<std::size_t>(call), names.size()) - 1];
  if (!name) return nullptr;
  for (const auto& device : devices_) {
    if (device->direction() == direction && device->setup().name == *name) return device;
  }
  return nullptr;
}

DevicePtr FakeHost::default_input_device() {
  std::lock_guard lock(mutex_);
  // The counter is not reset by set_default_input and grows even while the list is empty, so names
  // set after earlier calls start at that call's number.
  return find(default_input_, ++default_input_calls_, Direction::Capture);
}

DevicePtr FakeHost::default_output_device() {
  std::lock_guard lock(mutex_);
  return find(default_output_, ++default_output_calls_, Direction::Render);
}

}  // namespace audio::fake
