// The recorder, speech playback and the device listing on the PulseAudio layer, against the
// private daemon of scripts/with-pulse.sh ("Speakers", the default sink, s16le 2 ch 44.1 kHz, and
// "Game Voice"). Devices a test needs beyond those are loaded by the test under its own names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "audio/pulse/pulse_host.hpp"
#include "audio/recorder.hpp"
#include "keys/fake/fake_keyboard.hpp"
#include "playback/convert_for_output.hpp"
#include "playback/output_stream.hpp"
#include "playback/play_speech.hpp"
#include "pulse_daemon.hpp"
#include "settings/audio_devices.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// Wires the recorder's services to a real PulseAudio host. Errors are collected instead of shown,
// and each take is stored instead of being translated.
struct Recorder {
  std::shared_ptr<audio::Host> host = audio::pulse::make_pulse_host();
  AudioState state;
  AppSettings settings;
  std::vector<std::string> errors;
  std::vector<CapturedTake> takes;
  RecorderServices services;

  Recorder() {
    // The recorder refuses to start with a blank API key, so any non-blank value lets capture
    // proceed.
    settings.apiKey = "sk-test";
    services.audio = host;
    // Returns a copy of the settings at each call, so a test can change the device name before
    // starting.
    services.current_settings = [this]() -> base::Result<AppSettings> { return settings; };
    services.report_error = [this](const std::string& message) { errors.push_back(message); };
    services.emit_recording_status = [](std::string_view, TranslationMode) {};
    services.spawn_translation = [this](CapturedTake take) { takes.push_back(std::move(take)); };
  }
};

// A deterministic signal for a given seed. Each value has magnitude 1 to 30000 and never 0, so the
// first non-zero sample in a take marks where the fed block begins. Each sample draws from the
// generator twice: once for the sign parity and once for the magnitude.
std::vector<std::int16_t> test_signal(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(1, 30000);
  std::vector<std::int16_t> samples(count);
  for (auto& sample : samples) {
    sample = static_cast<std::int16_t>(random() % 2 ? value(random) : -value(random));
  }
  return samples;
}

// Flattens the buffer's pieces, starting at index 0, into one contiguous vector.
std::vector<float> all_samples(const SampleBuffer& buffer) {
  std::vector<float> out;
  buffer.samples.for_each_piece(
      0, [&](std::span<const float> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

// Counts non-zero samples; the caller holds the buffer's mutex while the capture thread appends.
std::size_t non_silent(const SampleBuffer& buffer) {
  std::size_t n = 0;
  buffer.samples.for_each_piece(0, [&](std::span<const float> piece) {
    n += static_cast<std::size_t>(
        std::count_if(piece.begin(), piece.end(), [](float v) { return v != 0.0f; }));
  });
  return n;
}

TEST(PulseCapture, ATakeFromAPipeSourceHoldsExactlyTheFedSamples) {
  // An s16le, 16 kHz mono pipe source: the recorder's own format, so samples pass through
  // unconverted.
  const auto fifo = pulse_test::load_pipe_source("take_mic", "Take Microphone", "s16le", 16000, 1);
  Recorder r;
  // The device is chosen by its description, the name the recorder matches.
  r.settings.inputDevice = "Take Microphone";
  start_recording_with(r.state, r.services, TranslationMode::Voice);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_TRUE(r.state.current.has_value());
  // The recording opens at the source's own rate and channel count, with no resampling.
  EXPECT_EQ(r.state.current->sample_rate, 16000u);
  EXPECT_EQ(r.state.current->channels, 1);

  const auto fed = test_signal(8000, 1);
  // A shared handle to the take's buffer, so it can be polled while capture runs.
  auto buffer = r.state.current->samples;
  {
    // The writer is closed only after the wait loop, so the fed block is read before the pipe
    // ends.
    pulse_test::FifoWriter writer(fifo);
    writer.write(fed.data(), fed.size() * sizeof(std::int16_t));
    // Polls for up to 10 s, under the buffer lock, until at least as many non-zero samples as were
    // fed have arrived.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        PoisonableMutex::Guard guard(buffer->mutex);
        if (non_silent(*buffer) >= fed.size()) break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  stop_recording_with(r.state, r.services, TranslationMode::Voice);
  ASSERT_EQ(r.takes.size(), 1u);
  // The source gives silence while nobody writes; the fed block is found whole in the take.
  const auto got = all_samples(*r.takes[0].samples);
  // Everything before the fed block is zero, so the first non-zero sample is the block's first
  // sample.
  auto start = std::find_if(got.begin(), got.end(), [](float v) { return v != 0.0f; });
  ASSERT_GE(std::distance(start, got.end()), static_cast<long>(fed.size()));
  for (std::size_t i = 0; i < fed.size(); ++i) {
    // Compared exactly with the recorder's own int16-to-float conversion, sample by sample.
    ASSERT_EQ(start[static_cast<long>(i)], microphone_sample(fed[i])) << i;
  }
}

// Microphones whose own format the program does not take are opened as float at their own rate
// and channel count; the server's conversion gives each fed sample v of b bits as v / 2^(b - 1).
// The server's pipe source cannot deliver 3-byte frames whole, so the 24-bit microphone is a
// remap source in that format over a 32-bit pipe fed 24-bit values.
TEST(PulseCapture, ATakeFromA24Or32BitOr8BitMicrophoneHoldsTheFedSamplesAsFloat) {
  struct Case {
    const char* format;      // the microphone's own
    const char* fed_format;  // what the pipe takes
    unsigned fed_bytes;
    int value_bits;  // fed values: any of this many bits, shifted left by `shift`
    int shift;
    unsigned rate;
    std::uint16_t channels;
  };
  // s24le case: 23-bit values shifted left by 8 give 32-bit words whose low byte is zero, so the
  // 24-bit remap loses nothing. A value of 1 becomes v = 256, expected 256 / 2^31 = 2^-23. u8
  // case: values -128 to 127 are sent as bytes 0 to 255; -128 is sent as byte 0 and is expected as
  // -1.0.
  const Case cases[] = {{"s24le", "s32le", 4, 23, 8, 48000, 2},
                        {"s32le", "s32le", 4, 32, 0, 44100, 1},
                        {"u8", "u8", 1, 8, 0, 8000, 1}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case loads its own source under its own name and description.
    const auto source = "wide_mic" + std::to_string(++n);
    const auto description = "Wide Microphone " + std::string(c.format);
    std::string fifo;
    // If the pipe can carry the format directly it is the microphone itself. Otherwise a remap
    // source in the wanted format sits on top of a pipe in the fed format.
    if (std::string(c.format) == c.fed_format) {
      fifo = pulse_test::load_pipe_source(source, description, c.format, c.rate, c.channels);
    } else {
      fifo = pulse_test::load_pipe_source(source + "_feed", "Feed " + description, c.fed_format,
                                          c.rate, c.channels);
      pulse_test::pactl({"load-module", "module-remap-source", "master=" + source + "_feed",
                         "source_name=" + source, "format=" + std::string(c.format),
                         "source_properties=\"device.description='" + description + "'\""});
    }
    // Checks in the short listing that the source named here really reports the wanted format. The
    // tab after the name keeps the "_feed" source's line from matching.
    std::istringstream sources(pulse_test::pactl({"list", "sources", "short"}));
    std::string line;
    bool own_format = false;
    while (std::getline(sources, line)) {
      if (line.find(source + "\t") != std::string::npos)
        own_format = line.find(c.format) != std::string::npos;
    }
    ASSERT_TRUE(own_format);

    Recorder r;
    r.settings.inputDevice = description;
    start_recording_with(r.state, r.services, TranslationMode::Voice);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_TRUE(r.state.current.has_value());
    EXPECT_EQ(r.state.current->sample_rate, c.rate);
    EXPECT_EQ(r.state.current->channels, c.channels);

    // Non-zero values as little-endian bytes (u8 is offset by 128).
    const int fed_bits = static_cast<int>(c.fed_bytes * 8);
    // Seeded by the case number, so each case's data is reproducible.
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_int_distribution<std::int64_t> value(-(std::int64_t{1} << (c.value_bits - 1)),
                                                      (std::int64_t{1} << (c.value_bits - 1)) - 1);
    // A quarter second of samples across all channels. For the s24le case: 48000 / 4 × 2 = 24000.
    const std::size_t count = c.rate / 4 * c.channels;
    std::vector<float> expected;
    std::vector<std::uint8_t> bytes;
    while (expected.size() < count) {
      const std::int64_t v = value(random) * (std::int64_t{1} << c.shift);
      // Zero is skipped so the first non-zero sample in the take still marks the block start.
      if (v == 0) continue;
      // v / 2^(fed_bits − 1), computed in double and then rounded to float. For s32le, v = 2^30
      // gives 0.5.
      expected.push_back(static_cast<float>(
          static_cast<double>(v) / static_cast<double>(std::int64_t{1} << (fed_bits - 1))));
      // Two's complement values are reinterpreted as unsigned, and the low fed_bytes bytes are
      // written least significant first. u8 alone is offset by 128.
      const auto raw = static_cast<std::uint64_t>(fed_bits == 8 ? v + 128 : v);
      for (unsigned b = 0; b < c.fed_bytes; ++b) {
        bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * b)));
      }
    }
    auto buffer = r.state.current->samples;
    {
      pulse_test::FifoWriter writer(fifo);
      writer.write(bytes.data(), bytes.size());
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        {
          PoisonableMutex::Guard guard(buffer->mutex);
          if (non_silent(*buffer) >= expected.size()) break;
        }
        std::this_thread::sleep_for(5ms);
      }
    }
    stop_recording_with(r.state, r.services, TranslationMode::Voice);
    ASSERT_EQ(r.takes.size(), 1u);
    // Stopping leaves the state busy, as a translation in progress would.
    r.state.busy = false;
    const auto got = all_samples(*r.takes[0].samples);
    auto start = std::find_if(got.begin(), got.end(), [](float v) { return v != 0.0f; });
    ASSERT_GE(std::distance(start, got.end()), static_cast<long>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Exact float equality: the server's conversion must give v / 2^(b − 1) with no further
      // rounding.
      ASSERT_EQ(start[static_cast<long>(i)], expected[i]) << i;
    }
  }
}

TEST(PulseCapture, AMissingMicrophoneFallsBackToTheDefault) {
  // The fallback source's 8000 Hz rate sets it apart from the daemon's usual default, so the rate
  // check shows which source was opened.
  pulse_test::load_pipe_source("fallback_mic", "Fallback Microphone", "s16le", 8000, 1);
  pulse_test::pactl({"set-default-source", "fallback_mic"});
  Recorder r;
  r.settings.inputDevice = "No Such Microphone";
  start_recording_with(r.state, r.services, TranslationMode::Chat);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_TRUE(r.state.current.has_value());
  EXPECT_EQ(r.state.current->sample_rate, 8000u);
  stop_recording_with(r.state, r.services, TranslationMode::Chat);
  // Puts back the daemon's usual default source for the tests that follow.
  pulse_test::pactl({"set-default-source", "speakers.monitor"});
}

struct Player {
  // The fake keyboard records each call the playback makes to hold the push-to-talk shortcut.
  std::shared_ptr<keys::fake::FakeKeyboard> keyboard = keys::fake::FakeKeyboard::create();
  PlaybackLayers layers{audio::pulse::make_pulse_host(), keys::fake::hold_shortcut_on(keyboard)};
  AppSettings settings;
};

// 24 kHz mono speech, each int16 value divided by 32768, so every sample lies strictly inside (−1,
// 1) and none is 0.
SpeechAudio test_speech(std::size_t count) {
  SpeechAudio speech{{}, 24000, 1};
  for (auto v : test_signal(count, 7)) speech.samples.push_back(static_cast<float>(v) / 32768.0f);
  return speech;
}

// What an s16 sink should receive for each float, used to search the monitor recordings for the
// speech.
std::vector<std::int16_t> as_i16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  for (float v : samples) out.push_back(output_sample_i16(v));
  return out;
}

TEST(PulsePlayback, SpeechReachesTheChosenSinkSampleExactAndTheDefaultSinkToo) {
  // The chosen sink matches the speech format (s16le, 24 kHz, mono), so its monitor must hold the
  // exact samples.
  pulse_test::load_null_sink("voice_out", "Voice Out", "s16le", 24000, 1);
  const auto speech = test_speech(4800);
  pulse_test::SourceRecorder chosen("voice_out.monitor", 24000, 1);
  pulse_test::SourceRecorder speakers("speakers.monitor", 44100, 2);
  Player p;
  p.settings.outputDevice = "Voice Out";
  // Playing aloud as well sends a copy to the default sink, converted to its 44.1 kHz stereo. That
  // copy is found by converting the speech the same way.
  p.settings.hearOutput = true;
  p.settings.gamePttHotkey = "v";
  const auto played = play_speech(p.layers, speech, p.settings);
  ASSERT_TRUE(played.ok()) << played.error();
  // Gives the monitors time to receive the tail before recording stops.
  std::this_thread::sleep_for(100ms);
  const auto on_chosen = chosen.stop();
  const auto on_speakers = speakers.stop();

  EXPECT_GE(pulse_test::find_block(on_chosen, as_i16(speech.samples)), 0);
  const auto for_speakers = as_i16(*convert_for_output(speech, 44100, 2));
  EXPECT_GE(pulse_test::find_block(on_speakers, for_speakers), 0);
  // The hotkey "v" is held around playback: the keyboard is opened, v is pressed and released, and
  // the keyboard is closed, in that order.
  EXPECT_EQ(p.keyboard->calls(),
            (std::vector<std::string>{"open", "press v", "release v", "close"}));
}

TEST(PulsePlayback, CompletionComesOnlyOnceTheEndHasBeenPlayed) {
  pulse_test::load_null_sink("tail_out", "Tail Out", "s16le", 24000, 1);
  const auto speech = test_speech(2400);
  pulse_test::SourceRecorder monitor("tail_out.monitor", 24000, 1);
  Player p;
  p.settings.outputDevice = "Tail Out";
  p.settings.hearOutput = false;
  ASSERT_TRUE(play_speech(p.layers, speech, p.settings).ok());
  // play_speech returns at completion, so this timestamp marks when completion was reported.
  const auto completed = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);
  const auto samples = monitor.stop();
  const auto expected = as_i16(speech.samples);
  const long start = pulse_test::find_block(samples, expected);
  ASSERT_GE(start, 0);
  // The monitor hands its recording over in small fragments, so the end arrives a little after
  // it was played; it must not arrive long after completion, as it would if completion had come
  // while the end was still buffered. (The benchmark measures the margin.)
  const auto end = static_cast<std::size_t>(start) + expected.size();
  // As used here, each arrival pairs a running sample count with the time that fragment came in.
  // The first arrival whose count reaches the block's end is the moment the end was heard.
  const auto arrivals = monitor.arrivals();
  auto arrival =
      std::find_if(arrivals.begin(), arrivals.end(), [&](const auto& a) { return a.first >= end; });
  ASSERT_NE(arrival, arrivals.end());
  // The end may lag completion by under 60 ms, the margin the monitor's fragmenting allows.
  EXPECT_LT(arrival->second - completed, 60ms);
}

// The sinks here are recorded as floats: 24-bit sinks keep every speech sample, within the
// rounding of the two conversions on the way.
constexpr float kNear = 2e-6f;

TEST(PulsePlayback, SpeechToA24BitSinkIsFoundInItsMonitor) {
  // A 24-bit, 48 kHz stereo sink is recorded as float and compared within kNear after the same
  // conversion playback applies.
  pulse_test::load_null_sink("deep_out", "Deep Out", "s24le", 48000, 2);
  const auto speech = test_speech(4800);
  pulse_test::SourceRecorder monitor("deep_out.monitor", 48000, 2, audio::SampleFormat::F32);
  Player p;
  p.settings.outputDevice = "Deep Out";
  p.settings.gamePttHotkey = "v";
  const auto played = play_speech(p.layers, speech, p.settings);
  ASSERT_TRUE(played.ok()) << played.error();
  std::this_thread::sleep_for(100ms);
  EXPECT_GE(pulse_test::find_block_near(monitor.stop_float(), *convert_for_output(speech, 48000, 2),
                                        kNear),
            0);
  EXPECT_EQ(p.keyboard->calls(),
            (std::vector<std::string>{"open", "press v", "release v", "close"}));
}

TEST(PulsePlayback, WithA24BitDefaultSinkAnotherDeviceAndTheMonitorBothPlay) {
  // A 24-bit, 96 kHz default sink alongside a plain s16 sink chosen for output. The chosen copy
  // must be exact; the one heard aloud is compared within kNear.
  pulse_test::load_null_sink("deep_default", "Deep Speakers", "s24le", 96000, 2);
  pulse_test::load_null_sink("plain_out", "Plain Out", "s16le", 24000, 1);
  pulse_test::pactl({"set-default-sink", "deep_default"});
  const auto speech = test_speech(4800);
  pulse_test::SourceRecorder chosen("plain_out.monitor", 24000, 1);
  pulse_test::SourceRecorder speakers("deep_default.monitor", 96000, 2, audio::SampleFormat::F32);
  Player p;
  p.settings.outputDevice = "Plain Out";
  p.settings.hearOutput = true;
  const auto played = play_speech(p.layers, speech, p.settings);
  // The default is put back right after playing and before any assertion, so a failure here does
  // not leave it changed.
  pulse_test::pactl({"set-default-sink", "speakers"});
  ASSERT_TRUE(played.ok()) << played.error();
  std::this_thread::sleep_for(100ms);
  EXPECT_GE(pulse_test::find_block(chosen.stop(), as_i16(speech.samples)), 0);
  EXPECT_GE(pulse_test::find_block_near(speakers.stop_float(),
                                        *convert_for_output(speech, 96000, 2), kNear),
            0);
}

// No sink has this name, and it is not played aloud, so the only copy goes to the default
// "Speakers" sink at 44.1 kHz stereo.
TEST(PulsePlayback, AMissingOutputFallsBackToTheDefaultSink) {
  const auto speech = test_speech(2400);
  pulse_test::SourceRecorder speakers("speakers.monitor", 44100, 2);
  Player p;
  p.settings.outputDevice = "No Such Output";
  ASSERT_TRUE(play_speech(p.layers, speech, p.settings).ok());
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(pulse_test::find_block(speakers.stop(), as_i16(*convert_for_output(speech, 44100, 2))),
            0);
}

// Builds the expected device lists from pactl's long output. Monitor sources are left out, and the
// result is sorted with std::string's byte-wise comparison and stripped of repeats, as the listing
// is.
std::vector<std::string> descriptions(const std::string& kind) {
  // "pactl list short" has no descriptions; the long form has one "Description:" line each.
  std::vector<std::string> names;
  std::istringstream text(pulse_test::pactl({"list", kind}));
  std::string line;
  bool monitor = false;
  std::string description;
  while (std::getline(text, line)) {
    // Drops leading spaces and tabs; a line of only whitespace becomes empty.
    const auto trimmed = line.substr(line.find_first_not_of(" \t") == std::string::npos
                                         ? line.size()
                                         : line.find_first_not_of(" \t"));
    // 13 is the length of "Description: ".
    if (trimmed.rfind("Description: ", 0) == 0) description = trimmed.substr(13);
    // Any "Monitor of Sink" line other than n/a marks the current source as a monitor.
    if (trimmed.rfind("Monitor of Sink: ", 0) == 0) monitor = trimmed != "Monitor of Sink: n/a";
    // The first Latency or Flags line after a device's Description closes that entry. The clear
    // that follows means a second such line adds nothing.
    if (trimmed.rfind("Latency: ", 0) == 0 || trimmed.rfind("Flags: ", 0) == 0) {
      if (!description.empty() && !(kind == "sources" && monitor)) names.push_back(description);
      description.clear();
      monitor = false;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(PulseListing, MatchesTheDaemonsDevicesAndDefaults) {
  pulse_test::load_pipe_source("list_mic", "Listed Microphone", "s16le", 16000, 1);
  // A float32le sink, a format the listing must still show.
  pulse_test::load_null_sink("list_out", "Listed Output", "float32le", 48000, 2);
  pulse_test::pactl({"set-default-source", "list_mic"});
  pulse_test::pactl({"set-default-sink", "list_out"});
  auto list = list_audio_devices_blocking(audio::pulse::make_pulse_host());
  // Defaults are put back right after listing, before any assertion can return.
  pulse_test::pactl({"set-default-source", "speakers.monitor"});
  pulse_test::pactl({"set-default-sink", "speakers"});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->inputs, descriptions("sources"));
  EXPECT_EQ(list->outputs, descriptions("sinks"));
  EXPECT_THAT(list->outputs, Contains("Game Voice"));
  EXPECT_EQ(list->defaultInput, "Listed Microphone");
  EXPECT_EQ(list->defaultOutput, "Listed Output");

  // With a monitor as the server's default source there is no default input.
  auto again = list_audio_devices_blocking(audio::pulse::make_pulse_host());
  // With the default source back on speakers.monitor, a monitor, no input is reported as the
  // default. The default sink "speakers" is reported by its description, "Speakers".
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->defaultInput, std::nullopt);
  EXPECT_EQ(again->defaultOutput, "Speakers");
}

}  // namespace
}  // namespace quorvane
