// The recorder on the fake audio layer: every refusal and its message, the device choice, the
// sample conversions and the busy protocol.
#include "audio/recorder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/fake/fake_host.hpp"

namespace quorvane {
namespace {

using audio::Direction;
using audio::SampleFormat;
using audio::fake::DeviceSetup;
using audio::fake::FakeHost;
using ::testing::ElementsAre;

// Runs the recorder against the fake host. The fake's stream operations ("build input", "play",
// "drop") go to journal, and every service callback goes to events in order. "spawn" is written to
// both, so the handoff can be ordered against the stream operations.
struct Harness {
  std::shared_ptr<FakeHost> host = FakeHost::create();
  AudioState state;
  AppSettings settings;
  std::optional<std::string> settings_error;
  std::vector<std::string> events;  // "error: …", "status: Listening… voice", "spawn"
  std::vector<std::string> journal;
  std::vector<CapturedTake> takes;
  RecorderServices services;

  Harness() {
    settings.apiKey = "sk-test";
    // Forwards each journal entry to on_journal, which a test can set to act at an exact point
    // inside the recorder.
    host->set_journal([this](const std::string& entry) {
      journal.push_back(entry);
      if (on_journal) on_journal(entry);
    });
    services.audio = host;
    // When settings_error is set, current_settings fails with exactly that text.
    services.current_settings = [this]() -> base::Result<AppSettings> {
      if (settings_error) return base::fail(*settings_error);
      return settings;
    };
    services.report_error = [this](const std::string& message) {
      events.push_back("error: " + message);
    };
    services.emit_recording_status = [this](std::string_view message, TranslationMode mode) {
      // Emitted with the take already stored, while the recorder still holds its lock.
      EXPECT_TRUE(state.current.has_value());
      events.push_back("status: " + std::string(message) + " " +
                       std::string(translation_mode_name(mode)));
    };
    services.spawn_translation = [this](CapturedTake take) {
      events.push_back("spawn");
      journal.push_back("spawn");
      takes.push_back(std::move(take));
    };
  }

  // A recording still held is dropped with the state, after the journal has gone.
  ~Harness() { host->set_journal(nullptr); }

  // Adds a capture device, mono 48 kHz I16 unless a config is given.
  std::shared_ptr<audio::fake::FakeDevice> mic(std::string name, audio::StreamConfig config = {
                                                                     1, 48000, SampleFormat::I16}) {
    return host->add_device({.name = std::move(name), .config = config});
  }
  void start(TranslationMode mode = TranslationMode::Voice) {
    start_recording_with(state, services, mode);
  }
  void stop(TranslationMode mode = TranslationMode::Voice) {
    stop_recording_with(state, services, mode);
  }

  std::function<void(const std::string&)> on_journal;
};

// The default device's own config is used to build the stream unchanged, and the take records its
// rate, channel count and mode.
TEST(StartRecording, RecordsFromTheDefaultMicrophoneAndSaysSo) {
  Harness h;
  auto mic = h.mic("Mic", {2, 44100, SampleFormat::I16});
  h.host->set_default_input({"Mic"});
  h.start(TranslationMode::Chat);
  EXPECT_THAT(h.events, ElementsAre("status: Listening… chat"));
  ASSERT_TRUE(h.state.current.has_value());
  EXPECT_EQ(h.state.current->sample_rate, 44100u);
  EXPECT_EQ(h.state.current->channels, 2);
  EXPECT_EQ(h.state.current->mode, TranslationMode::Chat);
  EXPECT_THAT(h.journal, ElementsAre("build input Mic", "play Mic"));
  EXPECT_THAT(mic->built_configs(), ElementsAre(audio::StreamConfig{2, 44100, SampleFormat::I16}));
}

struct Refusal {
  const char* name;
  std::function<void(Harness&)> arrange;
  const char* message;
};

// Each case must produce exactly one error event and no stored take.
TEST(StartRecording, EachRefusalIsReportedOnceAndLeavesTheStateAsItWas) {
  const Refusal cases[] = {
      {"busy", [](Harness& h) { h.state.busy = true; },
       "Please wait for the current translation to finish."},
      {"settings not loaded", [](Harness& h) { h.settings_error = "SETTINGS_INITIALIZING"; },
       "SETTINGS_INITIALIZING"},
      {"blank key", [](Harness& h) { h.settings.apiKey = " \t\u3000"; },
       "Add your OpenAI API key in Settings before translating."},
      {"poisoned lock",
       [](Harness& h) {
         // Leaving the guard's scope by an exception marks the mutex poisoned, which start then
         // reports as unavailable.
         try {
           PoisonableMutex::Guard guard(h.state.current_mutex);
           throw std::runtime_error("holder failed");
         } catch (const std::runtime_error&) {
         }
       },
       "The recorder is temporarily unavailable."},
      {"listing fails",
       [](Harness& h) {
         // Naming a microphone makes the recorder look through the input list, which fails here.
         h.settings.inputDevice = "Mic";
         h.host->fail_input_devices("server gone");
       },
       "Could not list microphones: server gone"},
      {"no device", [](Harness&) {}, "No microphone is available."},
      {"no layer", [](Harness& h) { h.services.audio = nullptr; }, "No microphone is available."},
      {"configuration fails",
       [](Harness& h) {
         h.host->add_device({.name = "Mic", .config_error = "busy device"});
         h.host->set_default_input({"Mic"});
       },
       "Could not configure the microphone: busy device"},
      {"build fails",
       [](Harness& h) {
         h.host->add_device({.name = "Mic", .build_error = "no stream"});
         h.host->set_default_input({"Mic"});
       },
       "Could not start the microphone: no stream"},
      {"start fails",
       [](Harness& h) {
         h.host->add_device({.name = "Mic", .play_error = "device lost"});
         h.host->set_default_input({"Mic"});
       },
       "Could not start listening: device lost"},
  };
  // A new harness for each case, so no refusal leaves state behind for the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    h.start();
    EXPECT_THAT(h.events, ElementsAre(std::string("error: ") + c.message));
    EXPECT_FALSE(h.state.current.has_value());
  }
}

// A stream whose play fails is dropped again, so it does not stay open.
TEST(StartRecording, AStreamThatCannotStartIsDropped) {
  Harness h;
  h.host->add_device({.name = "Mic", .play_error = "device lost"});
  h.host->set_default_input({"Mic"});
  h.start();
  EXPECT_THAT(h.journal, ElementsAre("build input Mic", "play Mic", "drop Mic"));
}

// Only I16, U16 and F32 can record. Every other format is refused by its name before any stream is
// built, so the journal stays empty.
TEST(StartRecording, RefusesEverySampleFormatButI16U16AndF32ByItsName) {
  const std::pair<SampleFormat, const char*> refused[] = {
      {SampleFormat::I8, "I8"},         {SampleFormat::I24, "I24"},
      {SampleFormat::I32, "I32"},       {SampleFormat::I64, "I64"},
      {SampleFormat::U8, "U8"},         {SampleFormat::U24, "U24"},
      {SampleFormat::U32, "U32"},       {SampleFormat::U64, "U64"},
      {SampleFormat::F64, "F64"},       {SampleFormat::DsdU8, "DsdU8"},
      {SampleFormat::DsdU16, "DsdU16"}, {SampleFormat::DsdU32, "DsdU32"},
  };
  for (const auto& [format, name] : refused) {
    Harness h;
    h.mic("Mic", {1, 48000, format});
    h.host->set_default_input({"Mic"});
    h.start();
    EXPECT_THAT(h.events,
                ElementsAre(std::string("error: Unsupported microphone sample format: ") + name));
    EXPECT_TRUE(h.journal.empty()) << name;
  }
  for (auto format : {SampleFormat::I16, SampleFormat::U16, SampleFormat::F32}) {
    Harness h;
    h.mic("Mic", {1, 48000, format});
    h.host->set_default_input({"Mic"});
    h.start();
    EXPECT_TRUE(h.state.current.has_value()) << audio::sample_format_name(format);
  }
}

TEST(StartRecording, ANamedMicrophoneIsFoundByItsExactNameElseTheDefaultIsUsed) {
  // The match is byte-exact: extra spaces, different case, a missing name or a blank setting all
  // fall back to the default "Built-in".
  const std::pair<const char*, const char*> cases[] = {
      {"USB Mic", "USB Mic"},  {" USB Mic", "Built-in"}, {"USB Mic ", "Built-in"},
      {"usb mic", "Built-in"}, {"Missing", "Built-in"},  {"", "Built-in"},
      {"   ", "Built-in"},
  };
  for (const auto& [setting, used] : cases) {
    SCOPED_TRACE(setting);
    Harness h;
    // A device whose name cannot be read is passed over while searching, not reported as an error.
    h.host->add_device({.name = "Unreadable", .name_error = "gone"});
    h.mic("Built-in");
    h.mic("USB Mic");
    h.host->set_default_input({"Built-in"});
    h.settings.inputDevice = setting;
    h.start();
    EXPECT_THAT(h.events, ElementsAre("status: Listening… voice"));
    EXPECT_THAT(h.journal,
                ElementsAre(std::string("build input ") + used, std::string("play ") + used));
  }
}

// A second press while recording gives no event and keeps the first take and its mode.
TEST(StartRecording, APressWhileRecordingIsIgnoredSilently) {
  Harness h;
  h.mic("Mic");
  h.host->set_default_input({"Mic"});
  h.start(TranslationMode::Voice);
  h.start(TranslationMode::Chat);
  EXPECT_THAT(h.events, ElementsAre("status: Listening… voice"));
  EXPECT_EQ(h.state.current->mode, TranslationMode::Voice);
}

// I16 is divided so that 32767 → 1.0 and −32768 → −32768/32767 ≈ −1.0000305, slightly below −1.
// U16 maps 0 → −1 and 65535 → 1, and its middle value 32768 lands at 2^-16, not 0. Floats pass
// through unclamped, so −2.0 is kept.
TEST(MicrophoneData, ConvertsEachFormatToFloat) {
  SampleBuffer buffer;
  on_microphone_data(buffer,
                     std::span<const std::int16_t>(std::vector<std::int16_t>{-32768, 32767, 0}));
  on_microphone_data(buffer,
                     std::span<const std::uint16_t>(std::vector<std::uint16_t>{0, 65535, 32768}));
  on_microphone_data(buffer, std::span<const float>(std::vector<float>{0.25f, -2.0f}));
  ASSERT_EQ(buffer.samples.size(), 8u);
  EXPECT_FLOAT_EQ(buffer.samples[0], -1.0000305f);
  EXPECT_EQ(buffer.samples[1], 1.0f);
  EXPECT_EQ(buffer.samples[2], 0.0f);
  EXPECT_EQ(buffer.samples[3], -1.0f);
  EXPECT_EQ(buffer.samples[4], 1.0f);
  EXPECT_EQ(buffer.samples[5], 1.52587890625e-05f);
  EXPECT_EQ(buffer.samples[6], 0.25f);
  EXPECT_EQ(buffer.samples[7], -2.0f);
}

// Appending to a buffer whose lock was poisoned drops the block instead of failing.
TEST(MicrophoneData, APoisonedBufferDropsTheBlock) {
  SampleBuffer buffer;
  try {
    PoisonableMutex::Guard guard(buffer.mutex);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  on_microphone_data(buffer, std::span<const float>(std::vector<float>{0.5f}));
  EXPECT_TRUE(buffer.samples.empty());
}

// A long hold never moves what the buffer already holds: 10 minutes of 20 ms blocks (mono,
// 16 kHz) leave the first sample, and one from the middle of the take, where they were written,
// and every sample stays in order.
TEST(MicrophoneData, ALongTakeNeverMovesWhatItHolds) {
  // 30000 blocks of 320 samples = 9,600,000 samples, which at 16 kHz mono is 600 s of 20 ms
  // blocks.
  SampleBuffer buffer(1, 16000);
  std::vector<std::int16_t> block(320);
  const int blocks = 30000;
  const float* first = nullptr;
  const float* middle = nullptr;
  int moves = 0;
  for (int b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<std::int16_t>((b + static_cast<int>(i)) % 30000);
    }
    on_microphone_data(buffer, std::span<const std::int16_t>(block));
    if (b == 0) first = &buffer.samples[0];
    // Remembers the last sample of block 15000 (index 320 × 15001 − 1) so later growth can be
    // checked against it.
    if (b == blocks / 2) middle = &buffer.samples[buffer.samples.size() - 1];
    // Each block, the first and middle samples are checked to still be at their recorded
    // addresses; a buffer that reallocated as it grew would move them.
    moves += &buffer.samples[0] != first;
    if (middle) moves += &buffer.samples[block.size() * (blocks / 2 + 1) - 1] != middle;
  }
  ASSERT_EQ(buffer.samples.size(), block.size() * blocks);
  EXPECT_EQ(moves, 0);
  for (const int b : {0, 1, blocks / 2, blocks - 1}) {
    // Spot-checks sample 7 of the first, second, middle and last blocks against the value written
    // there.
    const std::size_t at = static_cast<std::size_t>(b) * block.size() + 7;
    EXPECT_EQ(buffer.samples[at], microphone_sample(static_cast<std::int16_t>((b + 7) % 30000)));
  }
}

TEST(MicrophoneData, AStereoTakeStaysInterleavedAsDelivered) {
  Harness h;
  auto mic = h.mic("Mic", {2, 48000, SampleFormat::F32});
  h.host->set_default_input({"Mic"});
  h.start();
  ASSERT_TRUE(mic->deliver(std::vector<float>{0.1f, -0.1f, 0.2f, -0.2f}));
  ASSERT_TRUE(mic->deliver(std::vector<float>{0.3f, -0.3f}));
  h.stop();
  ASSERT_EQ(h.takes.size(), 1u);
  std::vector<float> samples;
  h.takes[0].samples->samples.for_each_piece(0, [&](std::span<const float> piece) {
    samples.insert(samples.end(), piece.begin(), piece.end());
  });
  // Stereo frames are stored in the order delivered, left and right interleaved.
  EXPECT_THAT(samples, ElementsAre(0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f));
  EXPECT_EQ(h.takes[0].channels, 2);
}

TEST(MicrophoneStream, AnErrorIsOneLineOnStandardErrorAndTheTakeGoesOn) {
  Harness h;
  auto mic = h.mic("Mic", {1, 48000, SampleFormat::I16});
  h.host->set_default_input({"Mic"});
  h.start();
  testing::internal::CaptureStderr();
  // A stream error is printed as one stderr line and raises no event; the take keeps recording.
  ASSERT_TRUE(mic->raise_error("overrun"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Microphone stream error: overrun\n");
  EXPECT_TRUE(mic->deliver(std::vector<std::int16_t>{1, 2}));
  EXPECT_THAT(h.events, ElementsAre("status: Listening… voice"));
  h.stop();
  EXPECT_EQ(h.takes.at(0).samples->samples.size(), 2u);
}

TEST(StopRecording, StopsCaptureBeforeHandingTheTakeOnAndMarksTheRecorderBusy) {
  Harness h;
  auto mic = h.mic("Mic", {1, 16000, SampleFormat::I16});
  h.host->set_default_input({"Mic"});
  h.start();
  const auto started_at = h.state.current->started_at;
  mic->deliver(std::vector<std::int16_t>{100});
  h.stop();
  // "drop Mic" comes before "spawn": capture stops before the take is handed on, so a later
  // delivery is refused.
  EXPECT_THAT(h.journal, ElementsAre("build input Mic", "play Mic", "drop Mic", "spawn"));
  EXPECT_FALSE(mic->deliver(std::vector<std::int16_t>{200}));
  // Busy stays set after the handoff. In this harness nothing ends the translation, so it is never
  // cleared.
  EXPECT_TRUE(h.state.busy);
  EXPECT_FALSE(h.state.current.has_value());
  ASSERT_EQ(h.takes.size(), 1u);
  EXPECT_EQ(h.takes[0].started_at, started_at);
  EXPECT_EQ(h.takes[0].sample_rate, 16000u);
  EXPECT_EQ(h.takes[0].mode, TranslationMode::Voice);
  EXPECT_EQ(h.takes[0].samples->samples.size(), 1u);
}

TEST(StopRecording, TheReleaseOfTheOtherShortcutChangesNothing) {
  Harness h;
  h.mic("Mic");
  h.host->set_default_input({"Mic"});
  h.start(TranslationMode::Voice);
  h.start(TranslationMode::Chat);
  // A release whose mode differs from the current take is ignored: the take stays and busy is not
  // set.
  h.stop(TranslationMode::Chat);
  EXPECT_TRUE(h.state.current.has_value());
  EXPECT_FALSE(h.state.busy);
  h.stop(TranslationMode::Voice);
  EXPECT_THAT(h.events, ElementsAre("status: Listening… voice", "spawn"));
  EXPECT_EQ(h.takes.at(0).mode, TranslationMode::Voice);
}

TEST(StopRecording, WithoutARecordingOrWithAPoisonedLockIsSilent) {
  Harness h;
  // Stopping with no recording is silent; stopping with a poisoned lock is too, and busy stays
  // unset.
  h.stop();
  h.mic("Mic");
  h.host->set_default_input({"Mic"});
  h.start();
  try {
    PoisonableMutex::Guard guard(h.state.current_mutex);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  h.stop();
  EXPECT_THAT(h.events, ElementsAre("status: Listening… voice"));
  EXPECT_FALSE(h.state.busy);
}

TEST(BusyProtocol, APressWhileTranslatingIsRefusedAndRecordsNothing) {
  Harness h;
  h.mic("Mic");
  h.host->set_default_input({"Mic"});
  h.start();
  h.stop();
  h.journal.clear();
  // With busy still set from the handed-off take, a new press is refused before any stream is
  // built.
  h.start();
  EXPECT_EQ(h.events.back(), "error: Please wait for the current translation to finish.");
  EXPECT_TRUE(h.journal.empty());
}

TEST(BusyProtocol, ATakeStartedInTheRaceLosesAtItsReleaseAndIsDropped) {
  Harness h;
  h.mic("Mic");
  h.host->set_default_input({"Mic"});
  h.start(TranslationMode::Voice);
  // The chat press lands after the voice take left the recorder but before it claimed the flag.
  bool pressed = false;
  // Starts the chat take from inside the voice take's drop. It succeeds, as its status event
  // shows, so the drop runs with the recorder's lock released.
  h.on_journal = [&](const std::string& entry) {
    if (entry == "drop Mic" && !pressed) {
      pressed = true;
      h.start(TranslationMode::Chat);
    }
  };
  h.stop(TranslationMode::Voice);
  ASSERT_TRUE(h.state.current.has_value());
  EXPECT_TRUE(h.state.busy);
  h.on_journal = nullptr;
  // The chat take finds busy already claimed by the voice take. It is refused with the busy
  // message and discarded, so only the voice take is spawned.
  h.stop(TranslationMode::Chat);
  EXPECT_THAT(h.events, ElementsAre("status: Listening… voice", "status: Listening… chat", "spawn",
                                    "error: Please wait for the current translation to finish."));
  EXPECT_EQ(h.takes.size(), 1u);
  EXPECT_FALSE(h.state.current.has_value());
}

}  // namespace
}  // namespace quorvane
