/*
 * Opens PulseAudio record and playback streams for the audio layer and moves samples between them
 * and the program's typed callbacks. PulseStream creates the stream and connects it corked, then
 * waits for it to be ready. It uncorks the stream in play() and disconnects it under the loop
 * lock. RecordStream and PlaybackStream fill in the hooks it calls from the loop thread. Recorded
 * fragments are split into whole samples before delivery, and playback writes are cut to whole
 * frames; play() must run before samples pass in either direction.
 */
#include "pulse_stream.hpp"

#include <cstring>
#include <vector>

namespace audio::pulse {

namespace {

// At 16000 Hz mono 16-bit this is 320 frames, or 640 bytes per fragment.
constexpr pa_usec_t kRecordFragment = 20 * PA_USEC_PER_MSEC;
// The whole speech is in memory, so the server is given half a second of it ahead: a wake-up of
// this process that comes late on a busy machine never leaves the device without samples. The
// server asks for more in small steps, so the write that carries the end of the speech adds
// little silence after it, which the push-to-talk keys would be held through.
constexpr pa_usec_t kPlaybackBuffer = 500 * PA_USEC_PER_MSEC;
// With kPlaybackBuffer at 48000 Hz stereo F32 (8-byte frames), tlength is 192000 bytes and each
// request is at least 7680 bytes.
constexpr pa_usec_t kPlaybackRequest = 20 * PA_USEC_PER_MSEC;

// Maps a configuration format to the native-endian server format. Any format other than I16 and
// F32 fails here, before the server is contacted.
base::Result<pa_sample_format_t> stream_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::U16:
      return base::fail("the sound server has no unsigned 16-bit samples");
    default:
      return base::fail("streams of " + std::string(sample_format_name(format)) +
                        " samples are not served");
  }
}

// What both directions share: the stream, its state and the teardown under the loop lock.
class PulseStream : public Stream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, ErrorCallback error)
      : connection_(std::move(connection)), error_(std::move(error)) {}

  // Runs after a derived destructor's close() has already cleared stream_, so this call returns at
  // once.
  ~PulseStream() override { close(); }

  // Everything that needs no server is checked first; the stream is then created, connected corked
  // and awaited under the lock. Any failure after creation disconnects and releases the stream,
  // leaving stream_ null.
  base::Status open(const PulseOptions& options, const StreamTarget& target,
                    const StreamConfig& config, bool record) {
    auto format = stream_format(config.format);
    if (!format) return format.failure();
    pa_sample_spec sample_spec{*format, config.sample_rate,
                               static_cast<std::uint8_t>(config.channels)};
    // pa_sample_spec_valid rejects, among others, a zero rate or zero channels.
    if (!pa_sample_spec_valid(&sample_spec))
      return base::fail("the stream configuration is not valid");
    pa_channel_map map = target.channel_map;
    // The device's map is kept only if it has the requested channel count; a stereo device opened
    // for mono gets the default mono map instead.
    if (map.channels != sample_spec.channels &&
        pa_channel_map_init_auto(&map, sample_spec.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) {
      return base::fail("no channel map for " + std::to_string(sample_spec.channels) + " channels");
    }
    // For stereo F32 a frame is 8 bytes and a sample 4; these sizes drive the splitting in the
    // derived streams.
    frame_bytes_ = pa_frame_size(&sample_spec);
    sample_bytes_ = pa_sample_size(&sample_spec);

    const auto deadline = connection_->deadline();
    Connection::Lock lock(*connection_);
    auto context = connection_->context(deadline);
    if (!context) return context.failure();
    stream_ = pa_stream_new(*context, record ? "Microphone" : "Speech", &sample_spec, &map);
    if (stream_ == nullptr) return base::fail(connection_->last_error());
    // Set before connecting, so every state change wakes wait_until below.
    pa_stream_set_state_callback(stream_, on_state, this);

    pa_buffer_attr attr;
    // A field left at -1 lets the server choose; only the fields set below are requested.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Never move to another device behind the user's back, and start paused.
    int flags = PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE;
    // With server_default_buffering set, no attributes are passed at all and the server's defaults
    // apply.
    const bool own_buffering = !options.server_default_buffering;
    if (own_buffering) {
      if (record) {
        // Latency adjustment has the server size the device's latency to the requested fragment.
        flags |= PA_STREAM_ADJUST_LATENCY;
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kRecordFragment, &sample_spec));
      } else {
        // Not adjusted to the device's latency, which would take its share out of the buffer:
        // the whole buffer stays queued ahead of the device.
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackBuffer, &sample_spec));
        attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackRequest, &sample_spec));
      }
    }
    int connected;
    if (record) {
      // Callbacks are set before connecting, but they deliver nothing until play() sets started_.
      pa_stream_set_read_callback(stream_, on_read, this);
      connected =
          pa_stream_connect_record(stream_, target.device.c_str(), own_buffering ? &attr : nullptr,
                                   static_cast<pa_stream_flags_t>(flags));
    } else {
      pa_stream_set_write_callback(stream_, on_write, this);
      connected = pa_stream_connect_playback(
          stream_, target.device.c_str(), own_buffering ? &attr : nullptr,
          static_cast<pa_stream_flags_t>(flags), nullptr, nullptr);
    }
    if (connected < 0) {
      // The error text is taken before the stream is torn down.
      auto error = connection_->last_error();
      disconnect();
      return base::fail(error);
    }
    // Waits until the stream is ready or has failed or terminated; a stream still being created
    // keeps the wait going until the deadline.
    const bool settled = connection_->wait_until(deadline, [&] {
      const auto state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) {
      disconnect();
      return base::fail(kNoAnswer);
    }
    // Settled but not ready means the server refused the stream.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      auto error = connection_->last_error();
      disconnect();
      return base::fail(error);
    }
    // From here on, on_state reports a lost stream to the error callback.
    ready_ = true;
    return {};
  }

  // started_ is set and on_started runs before uncorking. A playback stream has therefore filled
  // its buffer when the device begins, and a record stream keeps data from the first fragment.
  base::Status play() override {
    const auto deadline = connection_->deadline();
    Connection::Lock lock(*connection_);
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return base::fail("the stream is no longer connected");
    }
    started_ = true;
    on_started();
    // pa_stream_cork with 0 resumes the stream; finish waits for on_success to signal the reply.
    if (!connection_->finish(pa_stream_cork(stream_, 0, on_success, this), deadline)) {
      return base::fail(kNoAnswer);
    }
    return {};
  }

  // A record stream has nothing queued to drain, so it succeeds at once.
  base::Status drain(std::chrono::milliseconds) override { return {}; }

 protected:
  // Disconnects under the loop lock, so that no callback runs once this returns. Each derived
  // destructor calls it first, while its own part still exists.
  void close() {
    // Holding the lock keeps the loop thread out of the callbacks while they are removed.
    Connection::Lock lock(*connection_);
    if (stream_ == nullptr) return;
    // The hook runs while the stream is still connected, so it can read what the server has
    // already sent.
    before_disconnect();
    disconnect();
  }

  virtual void on_started() {}
  virtual void before_disconnect() {}
  virtual void read_available() {}
  virtual void write_requested(std::size_t) {}

  std::shared_ptr<Connection> connection_;
  ErrorCallback error_;
  pa_stream* stream_ = nullptr;
  // Both start at 1, so the divisions and remainders in the derived streams never divide by zero
  // before open sets them.
  std::size_t frame_bytes_ = 1;
  std::size_t sample_bytes_ = 1;
  bool ready_ = false;
  bool started_ = false;
  bool draining_ = false;

  // Only wakes the waiter; the success flag is not looked at.
  static void on_success(pa_stream*, int, void* self) {
    static_cast<PulseStream*>(self)->connection_->signal();
  }

 private:
  // Callbacks are cleared first so the server can call none of them on this object again. A stream
  // still in PA_STREAM_UNCONNECTED is only released.
  void disconnect() {
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  // Every state change wakes a waiting open(). A failure after open succeeded is reported once,
  // since ready_ is then cleared, and only when an error callback was given.
  static void on_state(pa_stream* stream, void* raw) {
    auto* self = static_cast<PulseStream*>(raw);
    self->connection_->signal();
    if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && self->error_) {
      self->ready_ = false;
      self->error_("the stream was closed by the sound server: " +
                   std::string(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
    }
  }
  static void on_read(pa_stream*, std::size_t, void* self) {
    static_cast<PulseStream*>(self)->read_available();
  }
  static void on_write(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseStream*>(self)->write_requested(bytes);
  }
};

// count is in samples. The block is kept per thread, so once it has grown, later fragments of no
// greater size need no new allocation.
template <class T>
void deliver(const std::function<void(std::span<const T>)>& callback, const std::uint8_t* bytes,
             std::size_t count) {
  // The server's buffers carry no alignment promise beyond the sample size; copying into an
  // aligned block keeps the typed view well-defined.
  thread_local std::vector<T> block;
  block.resize(count);
  std::memcpy(block.data(), bytes, count * sizeof(T));
  callback(std::span<const T>(block.data(), count));
}

class RecordStream : public PulseStream {
 public:
  RecordStream(std::shared_ptr<Connection> connection, InputCallback data, ErrorCallback error)
      : PulseStream(std::move(connection), std::move(error)), data_(std::move(data)) {}
  // Closing here, before the RecordStream part is gone, lets before_disconnect still reach this
  // class's read_available.
  ~RecordStream() override { close(); }

 protected:
  // What the server has already sent still belongs to the take: hand it over before the stream
  // goes, so that stopping loses only what the device had not yet delivered.
  void before_disconnect() override {
    // Nothing is read if play() never ran, since such data would be dropped anyway.
    if (started_ && stream_ != nullptr) read_available();
  }

  void read_available() override {
    // Drains every fragment the server holds, not just one.
    while (stream_ != nullptr && pa_stream_readable_size(stream_) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // A failed peek or an empty buffer stops reading, and nothing is dropped then.
      if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
      // A null data pointer with a nonzero size is a hole in the stream and is dropped without
      // delivery, as are fragments that arrive before play().
      if (data != nullptr && started_) append(static_cast<const std::uint8_t*>(data), bytes);
      pa_stream_drop(stream_);
    }
  }

 private:
  // With 2-byte samples, a 5-byte fragment hands over 2 samples and keeps 1 byte. A following
  // 3-byte fragment first completes that sample and hands it over alone, then hands over 1 more
  // and keeps nothing.
  void append(const std::uint8_t* bytes, std::size_t count) {
    // A fragment may end inside a sample; the remainder waits for the next one.
    if (!partial_.empty()) {
      while (count > 0 && partial_.size() < sample_bytes_) {
        partial_.push_back(*bytes++);
        --count;
      }
      // The fragment ran out before the sample was whole, so the bytes stay in partial_.
      if (partial_.size() < sample_bytes_) return;
      hand_over(partial_.data(), 1);
      partial_.clear();
    }
    const std::size_t whole = count / sample_bytes_;
    if (whole > 0) hand_over(bytes, whole);
    partial_.assign(bytes + whole * sample_bytes_, bytes + count);
  }

  // Calls whichever callback type the variant holds; an empty callback takes nothing.
  void hand_over(const std::uint8_t* bytes, std::size_t samples) {
    std::visit(
        [&](const auto& callback) {
          if (!callback) return;
          using Callback = std::decay_t<decltype(callback)>;
          if constexpr (std::is_same_v<Callback, std::function<void(std::span<const float>)>>) {
            deliver<float>(callback, bytes, samples);
          } else if constexpr (std::is_same_v<Callback,
                                              std::function<void(std::span<const std::int16_t>)>>) {
            deliver<std::int16_t>(callback, bytes, samples);
          } else {
            deliver<std::uint16_t>(callback, bytes, samples);
          }
        },
        data_);
  }

  InputCallback data_;
  std::vector<std::uint8_t> partial_;
};

class PlaybackStream : public PulseStream {
 public:
  PlaybackStream(std::shared_ptr<Connection> connection, OutputCallback data, ErrorCallback error)
      : PulseStream(std::move(connection), std::move(error)), data_(std::move(data)) {}
  ~PlaybackStream() override { close(); }

  // Uses its own time-out rather than the connection's deadline.
  base::Status drain(std::chrono::milliseconds time_out) override {
    const auto deadline = std::chrono::steady_clock::now() + time_out;
    Connection::Lock lock(*connection_);
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return base::fail("the stream is no longer connected");
    }
    // No more samples are asked for: the buffer runs out, and the server answers once the
    // device has played its end.
    draining_ = true;
    // With draining_ already set, write_requested no longer refills the buffer while the drain is
    // pending; finish waits for the server's reply.
    if (!connection_->finish(pa_stream_drain(stream_, on_success, this), deadline)) {
      return base::fail(kNoAnswer);
    }
    return {};
  }

 protected:
  // The server asks for samples while the stream is still paused; they are given only once it
  // has been started, so that nothing is consumed before play().
  void on_started() override { write_requested(pa_stream_writable_size(stream_)); }

  // Called from the server's write callback and once from on_started. It writes until the
  // requested bytes are met or the server offers no buffer.
  void write_requested(std::size_t bytes) override {
    if (!started_ || draining_ || stream_ == nullptr) return;
    // Only whole frames are written: with 8-byte frames, a request of 1030 bytes becomes 1024.
    bytes -= bytes % frame_bytes_;
    while (bytes > 0) {
      void* buffer = nullptr;
      std::size_t size = bytes;
      // The server may hand out a smaller buffer than asked for; size then holds what it gave.
      if (pa_stream_begin_write(stream_, &buffer, &size) < 0 || buffer == nullptr) return;
      size -= size % frame_bytes_;
      // A buffer smaller than one frame is given back unused.
      if (size == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      fill(buffer, size);
      // PA_SEEK_RELATIVE places the samples right after those already written.
      if (pa_stream_write(stream_, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= size;
    }
  }

 private:
  // Dispatches on the callback type held by data_.
  void fill(void* buffer, std::size_t bytes) {
    std::visit(
        [&](const auto& callback) {
          using Callback = std::decay_t<decltype(callback)>;
          if constexpr (std::is_same_v<Callback, std::function<void(std::span<float>)>>) {
            fill_typed<float>(callback, buffer, bytes);
          } else if constexpr (std::is_same_v<Callback,
                                              std::function<void(std::span<std::int16_t>)>>) {
            fill_typed<std::int16_t>(callback, buffer, bytes);
          } else {
            fill_typed<std::uint16_t>(callback, buffer, bytes);
          }
        },
        data_);
  }

  template <class T, class Callback>
  void fill_typed(const Callback& callback, void* buffer, std::size_t bytes) {
    // Bytes past a whole number of samples are not counted; with whole frames, there are none.
    const std::size_t count = bytes / sizeof(T);
    // The block starts zeroed, so a callback that writes nothing, or an empty one, leaves zeros.
    block_.assign(count * sizeof(T), 0);
    auto* typed = reinterpret_cast<T*>(block_.data());
    std::fill(typed, typed + count, T{});
    if (callback) callback(std::span<T>(typed, count));
    // The filled block is copied into the server's buffer.
    std::memcpy(buffer, block_.data(), count * sizeof(T));
  }

  OutputCallback data_;
  std::vector<std::uint8_t> block_;
};

// Checks that the callback's type matches config.format as callback_format reports it, then
// constructs and opens the stream. A failed open destroys the stream, whose destructor closes
// whatever was left.
template <class S, class Data>
base::Result<std::unique_ptr<Stream>> open_stream(std::shared_ptr<Connection> connection,
                                                  const PulseOptions& options,
                                                  const StreamTarget& target,
                                                  const StreamConfig& config, Data data,
                                                  ErrorCallback error, bool record) {
  if (callback_format(data) != config.format) {
    return base::fail("the data callback does not match the sample format " +
                      std::string(sample_format_name(config.format)));
  }
  auto stream = std::make_unique<S>(std::move(connection), std::move(data), std::move(error));
  if (auto status = stream->open(options, target, config, record); !status) {
    return status.failure();
  }
  return std::unique_ptr<Stream>(std::move(stream));
}

}  // namespace

// Opens a corked capture stream; samples reach data only after play().
base::Result<std::unique_ptr<Stream>> open_record_stream(std::shared_ptr<Connection> connection,
                                                         const PulseOptions& options,
                                                         const StreamTarget& target,
                                                         const StreamConfig& config,
                                                         InputCallback data, ErrorCallback error) {
  return open_stream<RecordStream>(std::move(connection), options, target, config, std::move(data),
                                   std::move(error), true);
}

// Opens a corked playback stream; data is asked for samples only after play() and until drain().
base::Result<std::unique_ptr<Stream>> open_playback_stream(
    std::shared_ptr<Connection> connection, const PulseOptions& options, const StreamTarget& target,
    const StreamConfig& config, OutputCallback data, ErrorCallback error) {
  return open_stream<PlaybackStream>(std::move(connection), options, target, config,
                                     std::move(data), std::move(error), false);
}

}  // namespace audio::pulse
