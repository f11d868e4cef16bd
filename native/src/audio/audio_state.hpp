#pragma once
// The recorder's managed state: the take being recorded, if any, and the flag that admits one
// translation at a time.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/block_list.hpp"
#include "audio/host.hpp"
#include "audio/poisonable_mutex.hpp"
#include "audio/wav_builder.hpp"
#include "desktop/app.hpp"
#include "events/translation_mode.hpp"

namespace quorvane {

// Interleaved 32-bit float samples exactly as the device delivers them, shared by the recording,
// the input callback and the translation task; and the take's WAV, built from them as they come.
// Each has its lock, so the samples' lock is held only while a block is copied in.
struct SampleBuffer {
  static constexpr std::size_t kBlockSamples = 1 << 16;

  // Without the device's channel count and rate only the samples are kept; the WAV is then made
  // of them at the end.
  SampleBuffer() = default;
  SampleBuffer(std::uint16_t channels, std::uint32_t sample_rate) : wav(channels, sample_rate) {}

  PoisonableMutex mutex;
  BlockList<float> samples{kBlockSamples};
  PoisonableMutex wav_mutex;
  WavBuilder wav;
};

using SharedSampleBuffer = std::shared_ptr<SampleBuffer>;

struct Recording {
  std::unique_ptr<audio::Stream> stream;
  std::chrono::steady_clock::time_point started_at;
  SharedSampleBuffer samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  TranslationMode mode = TranslationMode::Voice;
};

// A take whose capture has stopped, as the recorder hands it on.
struct CapturedTake {
  std::chrono::steady_clock::time_point started_at;
  SharedSampleBuffer samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  TranslationMode mode = TranslationMode::Voice;
};

// What stop_recording hands to the translation task; capture has already stopped.
struct RecordedTake {
  desktop::App app;
  std::chrono::steady_clock::time_point started_at;
  SharedSampleBuffer samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  TranslationMode mode = TranslationMode::Voice;
};

struct AudioState {
  PoisonableMutex current_mutex;
  std::optional<Recording> current;
  std::atomic<bool> busy{false};
};

}  // namespace quorvane
