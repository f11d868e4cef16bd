#include "audio/voice_translation_task.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "audio/voice_translation_delivery.hpp"
#include "audio/wav_builder.hpp"
#include "base/utf8.hpp"
#include "events/status_events.hpp"
#include "openai/openai_client.hpp"
#include "openai/openai_exchanges.hpp"
#include "settings/settings_state.hpp"
#include "translation_popup/translation_popup.hpp"

namespace quorvane {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSettingsInitializing = "SETTINGS_INITIALIZING";

// Frees the recorder once: when released, or else when destroyed, so that a flag left set by an
// unexpected path cannot refuse every later press until the program is restarted. Once released
// it does nothing more: its last owner may let it go after a later take has set the flag again.
class BusyRelease {
 public:
  explicit BusyRelease(std::shared_ptr<AudioState> state) : state_(std::move(state)) {}
  ~BusyRelease() { release(); }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

  void release() {
    if (state_) state_->busy.store(false, std::memory_order_seq_cst);
    state_.reset();
  }

 private:
  std::shared_ptr<AudioState> state_;
};

// The take's last event and the freeing of the recorder, as one step on the main loop, where
// presses are handled too: a press that follows the page's "ready" (or the failure) finds the
// recorder free, and the events of the take it starts come after that last event. Should the
// loop have stopped, the step is dropped unrun and the release still frees the recorder.
void finish_take(const desktop::App& app, std::optional<std::string> failure) {
  auto release = std::make_shared<BusyRelease>(app.state<AudioState>());
  app.run_on_main([app, release, failure = std::move(failure)] {
    if (failure) {
      report_error(app, *failure);
    } else {
      emit_status(app, Phase::Ready, phase_message(Phase::Ready), std::nullopt);
    }
    release->release();
  });
}

// The engine's reading of the settings: one copy, or the reason there is none.
base::Result<AppSettings> settings_copy(const desktop::App& app) {
  const auto state = app.state<SettingsState>();
  if (!state) return base::fail(kSettingsInitializing);
  auto snapshot = settings_snapshot(*state);
  if (!snapshot) return snapshot.failure();
  if (!*snapshot) return base::fail(kSettingsInitializing);
  return std::move(**snapshot);
}

// How many samples the take holds, read under the buffer's lock, which is held for that only.
base::Result<std::size_t> recorded_samples(const SharedSampleBuffer& buffer) {
  if (!buffer) return std::size_t{0};
  PoisonableMutex::Guard guard(buffer->mutex);
  if (guard.poisoned()) return base::fail("Could not read the microphone recording.");
  return buffer->samples.size();
}

// The WAV built while the take was recorded, finished. Samples it has not seen (a buffer made
// without the device's format, or one whose WAV was left half-written) are encoded now; the take
// is never copied.
base::Result<WavFile> take_wav(const SharedSampleBuffer& buffer, std::uint16_t channels,
                               std::uint32_t sample_rate) {
  if (!buffer) return WavBuilder(channels, sample_rate).finish();
  PoisonableMutex::Guard wav_guard(buffer->wav_mutex);
  WavBuilder& wav = buffer->wav;
  if (wav_guard.poisoned() || wav.channels() != channels || wav.sample_rate() != sample_rate) {
    wav = WavBuilder(channels, sample_rate);
  }
  {
    PoisonableMutex::Guard guard(buffer->mutex);
    if (guard.poisoned()) return base::fail("Could not read the microphone recording.");
    buffer->samples.for_each_piece(wav.samples_seen(),
                                   [&](std::span<const float> piece) { wav.add(piece); });
  }
  return wav.finish();
}

// The file's bytes where they are, kept alive by the request that sends them.
http::HeldBytes upload_bytes(std::shared_ptr<const WavFile> file) {
  auto pieces = file->pieces();
  return {std::move(pieces), std::move(file)};
}

base::Status deliver_chat(const desktop::App& app, const AppSettings& settings,
                          const std::string& rewrite) {
  emit_status(app, Phase::Sending, phase_message(Phase::Sending), TranslationMode::Chat);
  auto job = chat_job(app, settings.gameChatHotkey, rewrite);
  auto joined = app.runtime().run_blocking<base::Status>(std::move(job));
  if (!joined) return base::fail("Chat automation failed: " + joined.error());
  return std::move(*joined);
}

base::Status deliver_voice(const desktop::App& app, const OpenAiClient& client,
                           const AppSettings& settings, const std::string& rewrite,
                           TranslationMode mode) {
  emit_status(app, Phase::Speaking, phase_message(Phase::Speaking), TranslationMode::Voice);
  auto speech = synthesize_speech(client, settings, rewrite);
  if (!speech) return speech.failure();

  // Shown once the speech has arrived, just before it plays.
  if (mode == TranslationMode::Voice && settings.showPopup) {
    if (auto shown = show_translation_popup(app, rewrite); !shown) {
      std::cerr << shown.error() << "\n";
    }
  }

  auto job = playback_job(app, std::move(*speech), settings);
  auto joined = app.runtime().run_blocking<base::Status>(std::move(job));
  if (!joined) return base::fail("Audio playback failed: " + joined.error());
  return std::move(*joined);
}

}  // namespace

bool held_long_enough(std::chrono::steady_clock::duration elapsed) {
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole_seconds);
  return !(whole_seconds.count() <= 0 && nanoseconds.count() < 700'000'000);
}

bool long_enough_recording(std::size_t samples, std::uint16_t channels, std::uint32_t sample_rate) {
  const double seconds = static_cast<double>(samples) /
                         static_cast<double>(std::max<std::uint16_t>(channels, 1)) /
                         static_cast<double>(sample_rate);
  return !(seconds < 0.7);
}

base::Status translate_recording(const desktop::App& app, RecordedTake take) {
  if (!held_long_enough(std::chrono::steady_clock::now() - take.started_at)) {
    return base::fail("Hold the shortcut a little longer before releasing it.");
  }

  auto settings = settings_copy(app);
  if (!settings) return settings.failure();

  auto samples = recorded_samples(take.samples);
  if (!samples) return samples.failure();

  if (!long_enough_recording(*samples, take.channels, take.sample_rate)) {
    return base::fail("The recording was too short to translate.");
  }

  const TranslationMode mode = take.mode;
  emit_status(app, Phase::Transcribing, phase_message(Phase::Transcribing), mode);

  auto wav = take_wav(take.samples, take.channels, take.sample_rate);
  if (!wav) return wav.failure();
  auto file = std::make_shared<const WavFile>(std::move(*wav));
  // The samples go with `take`, once the take is over: giving back the memory of a long one
  // costs time that neither the upload nor the delivery need wait for.

  auto client = build_openai_client();
  if (!client) return client.failure();

  auto transcript = transcribe_recording(**client, *settings, upload_bytes(std::move(file)));
  if (!transcript) return transcript.failure();
  if (base::trim_white_space(*transcript).empty()) return base::fail("No speech was detected.");

  emit_status(app, Phase::Translating, phase_message(Phase::Translating), mode);
  auto rewrite = rewrite_transcript(**client, *settings, *transcript);
  if (!rewrite) return rewrite.failure();

  emit_translation(app, TranslationPayload{*transcript, *rewrite, mode});

  auto delivered = mode == TranslationMode::Chat
                       ? deliver_chat(app, *settings, *rewrite)
                       : deliver_voice(app, **client, *settings, *rewrite, mode);
  return delivered;
}

void voice_translation_task_with(RecordedTake take, const TranslatePipeline& pipeline) {
  const desktop::App app = take.app;
  std::optional<std::string> failure;
  try {
    auto outcome = pipeline(app, std::move(take));
    if (!outcome) failure = outcome.error();
  } catch (const std::exception& e) {
    failure = std::string("The translation failed unexpectedly: ") + e.what();
  } catch (...) {
    failure = "The translation failed unexpectedly.";
  }
  finish_take(app, std::move(failure));
}

void voice_translation_task(RecordedTake take) {
  voice_translation_task_with(std::move(take), translate_recording);
}

}  // namespace quorvane
