/*
 * Lists the sound server's sources and sinks as devices and picks the defaults, with every call
 * querying the server afresh. take_snapshot sends three queries under the connection lock. Their
 * callbacks fill a Snapshot on the loop thread and signal the connection, and the snapshot is
 * returned once all three are finished. Each device wraps a copy of its DeviceInfo together with
 * the shared connection and options. It opens its streams through open_record_stream or
 * open_playback_stream, passing the server's device name and channel map.
 */
#include "audio/pulse/pulse_host.hpp"

#include <vector>

#include "connection.hpp"
#include "pulse_stream.hpp"

namespace audio::pulse {

namespace {

// The format the program is offered for a device. The server converts between formats for its
// clients, so a device whose own format the program does not take (24- or 32-bit integer, 8-bit,
// companded) is offered as 32-bit float at its own rate and channel count.
base::Result<SampleFormat> format_of(pa_sample_format_t format) {
  // Only 16-bit integer maps to I16, whatever its byte order, since streams are opened
  // native-endian.
  switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    default:
      // A format the server does not know, such as PA_SAMPLE_INVALID, is an error rather than F32.
      if (!pa_sample_format_valid(static_cast<unsigned>(format))) {
        return base::fail("the device reports no valid sample format");
      }
      return SampleFormat::F32;
  }
}

// One server device as copied from its info record. server_name is what defaults are matched
// against and what a stream connects to; description is the name shown to the user.
struct DeviceInfo {
  Direction direction;
  std::string server_name;
  std::string description;
  pa_sample_spec sample_spec;
  pa_channel_map channel_map;
};

// Filled by the three query callbacks on the loop thread while take_snapshot waits. Each done flag
// turns true when its query ends, whether or not it returned entries.
struct Snapshot {
  std::vector<DeviceInfo> sources;  // monitors left out
  std::vector<DeviceInfo> sinks;
  std::string default_source;
  std::string default_sink;
  bool sources_done = false;
  bool sinks_done = false;
  bool server_done = false;
  Connection* connection = nullptr;
};

// Called once per source and once more at the end of the list. A nonzero eol or a null info ends
// the list and wakes the waiter.
void on_source(pa_context*, const pa_source_info* info, int eol, void* raw) {
  auto* snapshot = static_cast<Snapshot*>(raw);
  if (eol != 0 || info == nullptr) {
    snapshot->sources_done = true;
    snapshot->connection->signal();
    return;
  }
  // A source that monitors a sink carries that sink's index here, so only real capture sources are
  // kept.
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  snapshot->sources.push_back({Direction::Capture, info->name,
                               info->description ? info->description : info->name,
                               info->sample_spec, info->channel_map});
}

// Same as on_source but for sinks, with no filter; a missing description falls back to the server
// name.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* raw) {
  auto* snapshot = static_cast<Snapshot*>(raw);
  if (eol != 0 || info == nullptr) {
    snapshot->sinks_done = true;
    snapshot->connection->signal();
    return;
  }
  snapshot->sinks.push_back({Direction::Render, info->name,
                             info->description ? info->description : info->name, info->sample_spec,
                             info->channel_map});
}

void on_server(pa_context*, const pa_server_info* info, void* raw) {
  auto* snapshot = static_cast<Snapshot*>(raw);
  // With no info, or no default name, the default stays empty, and the reply still counts as done.
  if (info != nullptr) {
    if (info->default_source_name) snapshot->default_source = info->default_source_name;
    if (info->default_sink_name) snapshot->default_sink = info->default_sink_name;
  }
  snapshot->server_done = true;
  snapshot->connection->signal();
}

class PulseDevice : public Device {
 public:
  // Each device holds the connection by shared pointer, so a device kept after its host still has
  // a connection to open streams on.
  PulseDevice(std::shared_ptr<Connection> connection, const PulseOptions& options, DeviceInfo info)
      : connection_(std::move(connection)), options_(options), info_(std::move(info)) {}

  Direction direction() const override { return info_.direction; }
  base::Result<std::string> name() const override { return info_.description; }

  base::Result<StreamConfig> default_input_config() const override {
    if (info_.direction != Direction::Capture) return base::fail("the device does not record");
    return config();
  }
  base::Result<StreamConfig> default_output_config() const override {
    if (info_.direction != Direction::Render) return base::fail("the device does not play");
    return config();
  }

  base::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                           InputCallback data,
                                                           ErrorCallback error) override {
    if (info_.direction != Direction::Capture) return base::fail("the device does not record");
    // The target carries the device's own channel map; open uses it only when its channel count
    // matches the requested one.
    return open_record_stream(connection_, options_, {info_.server_name, info_.channel_map}, config,
                              std::move(data), std::move(error));
  }
  base::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                            OutputCallback data,
                                                            ErrorCallback error) override {
    if (info_.direction != Direction::Render) return base::fail("the device does not play");
    return open_playback_stream(connection_, options_, {info_.server_name, info_.channel_map},
                                config, std::move(data), std::move(error));
  }

 private:
  // Uses the device's own channels and rate with the format format_of offers: a stereo 44100 Hz
  // S24LE sink gives {2, 44100, F32}.
  base::Result<StreamConfig> config() const {
    auto format = format_of(info_.sample_spec.format);
    if (!format) return format.failure();
    return StreamConfig{info_.sample_spec.channels, info_.sample_spec.rate, *format};
  }

  std::shared_ptr<Connection> connection_;
  PulseOptions options_;
  DeviceInfo info_;
};

class PulseHost : public Host {
 public:
  // options_ is declared before connection_, so it is already set when the connection is built
  // from its application name and time-out.
  explicit PulseHost(PulseOptions options)
      : options_(std::move(options)),
        connection_(std::make_shared<Connection>(options_.application_name, options_.time_out)) {}

  base::Result<std::vector<DevicePtr>> devices() override {
    auto snapshot = take_snapshot();
    if (!snapshot) return snapshot.failure();
    std::vector<DevicePtr> all;
    // Sources come first, then sinks, each in the order the server listed them.
    for (auto* group : {&snapshot->sources, &snapshot->sinks}) {
      for (auto& info : *group) all.push_back(wrap(info));
    }
    return all;
  }

  base::Result<std::vector<DevicePtr>> input_devices() override {
    auto snapshot = take_snapshot();
    if (!snapshot) return snapshot.failure();
    std::vector<DevicePtr> inputs;
    for (auto& info : snapshot->sources) inputs.push_back(wrap(info));
    return inputs;
  }

  // A default source that is a monitor is not among the sources, so there is no default input.
  DevicePtr default_input_device() override {
    // A failed query shows up only as the lack of a default device.
    auto snapshot = take_snapshot();
    if (!snapshot) return nullptr;
    for (auto& info : snapshot->sources) {
      if (info.server_name == snapshot->default_source) return wrap(info);
    }
    return nullptr;
  }

  DevicePtr default_output_device() override {
    auto snapshot = take_snapshot();
    if (!snapshot) return nullptr;
    for (auto& info : snapshot->sinks) {
      if (info.server_name == snapshot->default_sink) return wrap(info);
    }
    return nullptr;
  }

 private:
  // Copies the info, so a device does not depend on the snapshot it came from.
  DevicePtr wrap(const DeviceInfo& info) {
    return std::make_shared<PulseDevice>(connection_, options_, info);
  }

  base::Result<Snapshot> take_snapshot() {
    // The deadline is fixed before the lock is taken, so time spent waiting for the lock counts
    // against it.
    const auto deadline = connection_->deadline();
    Connection::Lock lock(*connection_);
    auto context = connection_->context(deadline);
    if (!context) return context.failure();
    Snapshot snapshot;
    snapshot.connection = connection_.get();
    // All three queries go out together under the lock, and each callback gets the address of the
    // local snapshot.
    pa_operation* operations[] = {
        pa_context_get_server_info(*context, on_server, &snapshot),
        pa_context_get_source_info_list(*context, on_source, &snapshot),
        pa_context_get_sink_info_list(*context, on_sink, &snapshot),
    };
    bool ok = true;
    for (auto* operation : operations) {
      // A null operation means the query could not be sent.
      if (operation == nullptr) ok = false;
    }
    // Every operation is finished or cancelled before `snapshot` goes out of scope.
    for (auto* operation : operations) {
      if (operation != nullptr && !connection_->finish(operation, deadline)) ok = false;
    }
    if (!ok) {
      // Even after a failure, a snapshot whose three queries all reached their end is returned as
      // it is.
      if (!(snapshot.sources_done && snapshot.sinks_done && snapshot.server_done)) {
        // If the context is still ready, the server did not answer in time; otherwise the
        // connection's own error is given.
        return base::fail(pa_context_get_state(*context) == PA_CONTEXT_READY
                              ? std::string(kNoAnswer)
                              : connection_->last_error());
      }
    }
    return snapshot;
  }

  PulseOptions options_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<Host> make_pulse_host(PulseOptions options) {
  return std::make_shared<PulseHost>(std::move(options));
}

}  // namespace audio::pulse
