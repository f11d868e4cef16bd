// Speech playback on the fake audio and key layers: the order of events, the device choice, and
// every failure with its message.
#include "playback/play_speech.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "audio/fake/fake_host.hpp"
#include "keys/fake/fake_keyboard.hpp"
#include "playback/convert_for_output.hpp"

namespace quorvane {
namespace {

using audio::Direction;
using audio::SampleFormat;
using audio::fake::DeviceSetup;
using audio::fake::FakeHost;
using audio::fake::OutputPump;
using ::testing::ElementsAre;

// A fresh fake host and keyboard per test. Both write into one journal under the mutex, so tests
// can assert the exact order of builds, presses, plays, drains, releases and drops across both
// layers.
struct Harness {
  std::shared_ptr<FakeHost> host = FakeHost::create();
  std::shared_ptr<keys::fake::FakeKeyboard> keyboard = keys::fake::FakeKeyboard::create();
  std::mutex mutex;
  std::vector<std::string> journal;
  AppSettings settings;
  // Must stay after host and keyboard, because members initialise in declaration order and this
  // one uses both pointers.
  PlaybackLayers layers{host, keys::fake::hold_shortcut_on(keyboard)};

  Harness() {
    auto record = [this](const std::string& entry) {
      std::lock_guard lock(mutex);
      journal.push_back(entry);
    };
    host->set_journal(record);
    keyboard->set_journal(record);
    // A non-blank push-to-talk text by default, so every test presses Control unless it changes
    // this.
    settings.gamePttHotkey = "Ctrl";
  }

  // Each added device is forced to be a render device, whatever the setup says.
  std::shared_ptr<audio::fake::FakeDevice> output(DeviceSetup setup) {
    setup.direction = Direction::Render;
    return host->add_device(std::move(setup));
  }
  // "Speakers" (the default, 48 kHz stereo float) and "Game Voice" (24 kHz mono 16-bit).
  void usual_devices() {
    output({.name = "Speakers", .config = {2, 48000, SampleFormat::F32}});
    output({.name = "Game Voice", .config = {1, 24000, SampleFormat::I16}});
    host->set_default_output({"Speakers"});
  }
  base::Status play(SpeechAudio speech = {{0.25f, -0.5f, 0.75f}, 24000, 1}) {
    return play_speech_task(layers, std::move(speech), settings);
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex);
    return journal;
  }
};

TEST(PlaySpeech, BuildsBothStreamsThenPressesStartsReleasesAndDropsInThatOrder) {
  Harness h;
  h.usual_devices();
  h.settings.outputDevice = "Game Voice";
  h.settings.hearOutput = true;
  const auto played = h.play();
  ASSERT_TRUE(played.ok()) << played.error();
  // The chosen device is built before the default monitor. The keys go down only after both
  // streams are built and the keyboard is opened, and they come up only after both streams have
  // drained. The streams are then dropped in the reverse of their build order.
  EXPECT_THAT(h.entries(), ElementsAre("build output Game Voice", "build output Speakers", "open",
                                       "press Control", "play Game Voice", "play Speakers",
                                       "drain Game Voice", "drain Speakers", "release Control",
                                       "close", "drop Speakers", "drop Game Voice"));
  EXPECT_TRUE(h.keyboard->held().empty());
}

TEST(PlaySpeech, EachStreamGetsTheSpeechConvertedForItsOwnDevice) {
  Harness h;
  h.usual_devices();
  h.settings.outputDevice = "Game Voice";
  const SpeechAudio speech{{0.25f, -0.5f, 0.75f}, 24000, 1};
  ASSERT_TRUE(h.play(speech).ok());
  auto devices = *h.host->devices();
  auto speakers = std::static_pointer_cast<audio::fake::FakeDevice>(devices[0]);
  auto game = std::static_pointer_cast<audio::fake::FakeDevice>(devices[1]);

  // The 16-bit game device runs at the speech's own rate, so it plays the samples as they are:
  // 0.25, -0.5 and 0.75 times 32767, truncated, give 8191, -16383 and 24575.
  const auto game_played = game->played().at(0);
  ASSERT_GE(game_played.size(), 3u);
  EXPECT_THAT(std::vector<double>(game_played.begin(), game_played.begin() + 3),
              ElementsAre(8191, -16383, 24575));

  // The speakers get the same speech converted to 48 kHz stereo, so the converter itself supplies
  // the expected floats.
  const auto expected = *convert_for_output(speech, 48000, 2);
  const auto speakers_played = speakers->played().at(0);
  ASSERT_GE(speakers_played.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<float>(speakers_played[i]), expected[i]) << i;
  }
}

TEST(PlaySpeech, PlaysWithoutAMonitorWhenTheChosenDeviceIsTheDefaultOrHearOutputIsOff) {
  struct Case {
    const char* output_device;
    bool hear_output;
    const char* played_on;
  };
  // Some chosen devices fall back to the default alone: an empty name, the default itself, or a
  // name that does not match exactly, where spaces and case count. With hearOutput off, the chosen
  // device plays without a monitor.
  const Case cases[] = {
      {"", true, "Speakers"},
      {"Speakers", true, "Speakers"},
      {"Missing", true, "Speakers"},
      {" Game Voice", true, "Speakers"},
      {"Game Voice ", true, "Speakers"},
      {"game voice", true, "Speakers"},
      {"Game Voice", false, "Game Voice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output_device);
    Harness h;
    h.usual_devices();
    h.settings.outputDevice = c.output_device;
    h.settings.hearOutput = c.hear_output;
    ASSERT_TRUE(h.play().ok());
    const auto entries = h.entries();
    // Exactly one stream is built in each case, and it is the one named by played_on.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("build", 0) == 0; }),
              1);
    EXPECT_EQ(entries.front(), std::string("build output ") + c.played_on);
  }
}

TEST(PlaySpeech, ADefaultThatIsGoneWhenTheMonitorIsBuiltMeansNoMonitor) {
  Harness h;
  h.usual_devices();
  // The default is given as Speakers and then as absent. The monitor is skipped, and the keyboard
  // opens right after the single build.
  h.host->set_default_output({"Speakers", std::nullopt});
  h.settings.outputDevice = "Game Voice";
  ASSERT_TRUE(h.play().ok());
  EXPECT_EQ(h.entries().front(), "build output Game Voice");
  EXPECT_EQ(h.entries().at(1), "open");
}

TEST(PlaySpeech, ABlankPushToTalkTextPressesNothing) {
  Harness h;
  h.usual_devices();
  h.settings.gamePttHotkey = "  ";
  ASSERT_TRUE(h.play().ok());
  // Text that is only spaces counts as blank: the keyboard sees no call at all, not even an open.
  EXPECT_TRUE(h.keyboard->calls().empty());
}

// One failure scenario: how to arrange the harness, the exact error text, and whether the keys
// were down when it struck, which decides the ordering checks.
struct Failure {
  const char* name;
  std::function<void(Harness&)> arrange;
  const char* message;
  bool pressed;  // whether the keys went down before the failure
};

TEST(PlaySpeech, EveryFailureReleasesWhatWasPressedAndDropsWhatWasBuilt) {
  const Failure cases[] = {
      {"listing fails",
       [](Harness& h) {
         h.usual_devices();
         h.settings.outputDevice = "Game Voice";
         h.host->fail_devices_from_call(1, "server gone");
       },
       "Could not list output devices: server gone", false},
      {"no device at all", [](Harness&) {}, "No audio output device is available.", false},
      {"no layer", [](Harness& h) { h.layers.audio = nullptr; },
       "No audio output device is available.", false},
      {"chosen device cannot be configured",
       [](Harness& h) {
         // There is no default here and hearOutput is off, so only the chosen device is configured
         // and its error surfaces.
         h.output({.name = "Game Voice", .config_error = "unplugged"});
         h.settings.outputDevice = "Game Voice";
         h.settings.hearOutput = false;
       },
       "Could not configure Game Voice: unplugged", false},
      {"24-bit device",
       [](Harness& h) {
         h.output({.name = "Pro Card", .config = {2, 96000, SampleFormat::I24}});
         h.host->set_default_output({"Pro Card"});
       },
       "Unsupported output sample format: I24", false},
      {"stream refused",
       [](Harness& h) {
         h.output({.name = "Speakers", .build_error = "too many streams"});
         h.host->set_default_output({"Speakers"});
       },
       "Could not create audio output: too many streams", false},
      {"monitor cannot be configured",
       [](Harness& h) {
         // Here the monitor is the default, and its configuration error gets its own message
         // naming the default output.
         h.output({.name = "Speakers", .config_error = "unplugged"});
         h.output({.name = "Game Voice"});
         h.host->set_default_output({"Speakers"});
         h.settings.outputDevice = "Game Voice";
       },
       "Could not configure the default output: unplugged", false},
      {"monitor of an unserved format",
       [](Harness& h) {
         h.output({.name = "Speakers", .config = {2, 48000, SampleFormat::I32}});
         h.output({.name = "Game Voice"});
         h.host->set_default_output({"Speakers"});
         h.settings.outputDevice = "Game Voice";
       },
       "Unsupported output sample format: I32", false},
      {"push-to-talk text names no pressable key",
       [](Harness& h) {
         h.usual_devices();
         // The message names the key that cannot be pressed, and this check comes before any key
         // goes down.
         h.settings.gamePttHotkey = "Ctrl+Insert";
       },
       "Unsupported simulated key \xE2\x80\x9CInsert\xE2\x80\x9D.", false},
      {"keys cannot be pressed",
       [](Harness& h) {
         h.usual_devices();
         h.keyboard->fail_open("no display");
       },
       "Could not connect to system input: no display", false},
      {"main stream cannot start",
       [](Harness& h) {
         // From this case on the keys are already down, so the failure must still release them
         // before any stream is dropped.
         h.output({.name = "Speakers", .play_error = "suspended"});
         h.host->set_default_output({"Speakers"});
       },
       "Could not start audio output: suspended", true},
      {"monitor stream cannot start",
       [](Harness& h) {
         h.output({.name = "Speakers", .play_error = "suspended"});
         h.output({.name = "Game Voice"});
         h.host->set_default_output({"Speakers"});
         h.settings.outputDevice = "Game Voice";
       },
       "Could not start monitor output: suspended", true},
      {"callback let go without signalling",
       [](Harness& h) {
         // The device lets go of the callback without signalling, and that ending is reported as
         // playback not finishing in time.
         h.output({.name = "Speakers", .pump = OutputPump::DiscardCallback});
         h.host->set_default_output({"Speakers"});
       },
       "Audio playback did not finish in time.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    const auto played = h.play();
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error(), c.message);
    EXPECT_TRUE(h.keyboard->held().empty());
    const auto entries = h.entries();
    const auto count = [&](const std::string& prefix) {
      return std::count_if(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("press"), c.pressed ? 1 : 0);
    EXPECT_EQ(count("drop"), count("build")) << "every stream built is dropped";
    if (c.pressed) {
      // The keys go up before any stream is dropped.
      const auto release = std::find(entries.begin(), entries.end(), "release Control");
      const auto first_drop =
          std::find_if(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.rfind("drop", 0) == 0; });
      EXPECT_LT(release, first_drop);
    } else {
      EXPECT_EQ(count("play"), 0) << "nothing plays before the keys are down";
    }
  }
}

TEST(CompletionTimeOut, IsTheSpeechsDurationAsReceivedPlusEightSeconds) {
  // The time-out is frames over rate plus 8 s. 48000 mono samples at 24 kHz last 2 s, giving 10;
  // as stereo they are 24000 frames, 1 s, giving 9. Zero rate and channels count as one, so 12000
  // frames give 12008. No samples give 8.
  const std::pair<SpeechAudio, double> cases[] = {
      {{std::vector<float>(48000), 24000, 1}, 10.0},
      {{std::vector<float>(48000), 24000, 2}, 9.0},
      {{std::vector<float>(12000), 0, 0}, 12008.0},
      {{{}, 24000, 1}, 8.0},
  };
  for (const auto& [speech, seconds] : cases) {
    EXPECT_DOUBLE_EQ(completion_time_out(speech).count(), seconds);
  }
}

TEST(PlaySpeech, AMonitorThatNeverFinishesDelaysTheReleaseByAtMostTwoSeconds) {
  Harness h;
  // The monitor device never pumps its callback, so its end never signals. Playback still succeeds
  // once the main stream ends, after about two seconds of waiting on the monitor.
  h.output({.name = "Speakers", .pump = OutputPump::Never});
  h.output({.name = "Game Voice"});
  h.host->set_default_output({"Speakers"});
  h.settings.outputDevice = "Game Voice";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(h.play().ok());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quorvane
