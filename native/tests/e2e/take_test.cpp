// Whole takes of the real program: voice and chat delivery, and a server failure followed by a
// take that works.
#include "take_rig.hpp"

namespace quorvane::e2e {
namespace {

using ::testing::ElementsAre;

TEST_F(TakeTest, AVoiceTakeIsSpokenIntoTheChosenOutputAndShownInThePopup) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  pulse_test::SourceRecorder monitor(sink + ".monitor", 24000, 1);
  KeyWatch ptt(XK_F9);
  const auto held = hold(XK_G, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  const auto played = monitor.stop();

  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing", "translating",
                                            "translation", "speaking", "popup", "ready"));
  // The server heard the take as 16 kHz mono WAV as long as the hold, then the transcript.
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts && !parts->empty());
  const auto wav = read_wav(parts->at(0).data);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1u);
  EXPECT_EQ(wav->bits, 16u);
  const double wav_ms = static_cast<double>(wav->samples.size()) / 16.0;
  const double held_ms = std::chrono::duration<double, std::milli>(held).count();
  // The release is seen within the shortcut service's 50 ms poll (10 ms more for the event log).
  EXPECT_GE(wav_ms, held_ms - 10.0);
  EXPECT_LE(wav_ms, held_ms + 60.0);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["input"], kTranscript);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["input"], kRewrite);

  // The speech reached the chosen output sample for sample.
  const auto expected = as_played(server_speech());
  const long start = pulse_test::find_block(played, expected);
  ASSERT_GE(start, 0) << [&] {
    std::string out = "recorded " + std::to_string(played.size()) + ":";
    auto first = std::find_if(played.begin(), played.end(), [](auto v) { return v != 0; });
    for (int i = 0; i < 8 && first != played.end(); ++i, ++first) out += " " + std::to_string(*first);
    out += "\nexpected:";
    for (int i = 0; i < 8; ++i) out += " " + std::to_string(expected[static_cast<std::size_t>(i)]);
    return out;
  }();

  // The popup was sent the rewrite, to its own window only.
  for (const auto& e : events()) {
    if (e.event == "voice-translation-popup") {
      EXPECT_EQ(e.target, "translation-popup");
      EXPECT_EQ(e.payload, kRewrite);
    }
  }
  EXPECT_TRUE(desktop.window("Quorvane Translation", program->pid(), 1).has_value());
  const auto last = events().back();
  EXPECT_EQ(last.payload, nlohmann::json::parse(R"({"phase":"ready","message":"Ready","mode":null})"));
}

TEST_F(TakeTest, AChatTakeIsTypedIntoTheFocusedWindowAfterTheChatShortcut) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  GameWindow game(desktop);
  const auto held = hold(XK_C, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing", "translating",
                                            "translation", "sending", "ready"));
  const std::string expected = std::string("<F8>") + kRewrite + "<Return>";
  EXPECT_TRUE(eventually([&] { return game.received() == expected; }, 5s)) << game.received();

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto parts =
      http_test::parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
  ASSERT_TRUE(parts && !parts->empty());
  const auto wav = read_wav(parts->at(0).data);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1u);
  const double held_ms = std::chrono::duration<double, std::milli>(held).count();
  const double wav_ms = static_cast<double>(wav->samples.size()) / 16.0;
  EXPECT_GE(wav_ms, held_ms - 10.0);
  EXPECT_LE(wav_ms, held_ms + 60.0);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["input"], kTranscript);
}

TEST_F(TakeTest, AServerFailureReachesThePageAndTheNextHoldWorks) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  api.answer(
      "/audio/transcriptions",
      {401, "Unauthorized", R"({"error":{"message":"Incorrect API key provided: sk-e2e."}})"});
  start_program();
  hold(XK_G, 0);
  ASSERT_TRUE(take_ended(0)) << diagnosis();
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing",
                                            "error: Incorrect API key provided: sk-e2e.", "error"));

  api.answer("/audio/transcriptions", {200, "OK", nlohmann::json{{"text", kTranscript}}.dump()});
  hold(XK_G, 1);
  ASSERT_TRUE(take_ended(1)) << diagnosis();
  EXPECT_EQ(phases(events()).back(), "ready");
}

}  // namespace
}  // namespace quorvane::e2e
