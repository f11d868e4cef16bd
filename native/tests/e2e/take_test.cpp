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
  held.expect_covered_by(wav_ms);
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["input"], kTranscript);
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["input"], kRewrite);

  // The speech reached the chosen output sample for sample.
  const auto expected = as_played(server_speech());
  // On a loaded machine the sink may run dry for a moment and put silence into the speech; the
  // samples must still all be there, in order and unchanged.
  const auto without_silence = [](const std::vector<std::int16_t>& in) {
    std::vector<std::int16_t> out;
    for (auto v : in) {
      if (v != 0) out.push_back(v);
    }
    return out;
  };
  ASSERT_GE(pulse_test::find_block(without_silence(played), without_silence(expected)), 0)
      << "the speech is not on the chosen output";
  // Nothing else plays there: the speech runs from the first sound to the last.
  const auto first = static_cast<std::size_t>(
      std::find_if(played.begin(), played.end(), [](auto v) { return v != 0; }) - played.begin());
  const auto last = static_cast<std::size_t>(
      played.rend() - std::find_if(played.rbegin(), played.rend(), [](auto v) { return v != 0; }) -
      1);

  // The game's push-to-talk key was down, without a break, from before the first sample reached
  // the sink until its end had been played (the monitor hands its recording over in small
  // fragments, a little after they were played).
  const auto arrivals = monitor.arrivals();
  const auto arrival_of = [&](std::size_t index) {
    auto it = std::find_if(arrivals.begin(), arrivals.end(),
                           [&](const auto& a) { return a.first > index; });
    return it == arrivals.end() ? Clock::time_point::max() : it->second;
  };
  const auto changes = ptt.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].first);
  EXPECT_FALSE(changes[1].first);
  EXPECT_LT(changes[0].second, arrival_of(first));
  EXPECT_GT(changes[1].second, arrival_of(last) - 60ms);

  // The popup was sent the rewrite, to its own window only.
  for (const auto& e : events()) {
    if (e.event == "voice-translation-popup") {
      EXPECT_EQ(e.target, "translation-popup");
      EXPECT_EQ(e.payload, kRewrite);
    }
  }
  auto popup = desktop.window("Quorvane Translation", program->pid(), 1);
  ASSERT_TRUE(popup.has_value());
  EXPECT_TRUE(desktop.viewable(*popup));
  PageDriver page(page_socket());
  std::string shown;
  EXPECT_TRUE(eventually(
      [&] {
        auto text = page.run("translation-popup", "return document.body.innerText;");
        shown = text.ok && text.value.is_string() ? text.value.get<std::string>() : "";
        return shown.find(kRewrite) != std::string::npos;
      },
      5s))
      << shown;
  const auto final_event = events().back();
  EXPECT_EQ(final_event.payload,
            nlohmann::json::parse(R"({"phase":"ready","message":"Ready","mode":null})"));
}

TEST_F(TakeTest, AChatTakeIsTypedIntoTheFocusedWindowAfterTheChatShortcut) {
  ASSERT_TRUE(speech) << "espeak-ng made no speech";
  start_program();
  GameWindow game(desktop);
  ASSERT_TRUE(game.take_focus());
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
  held.expect_covered_by(static_cast<double>(wav->samples.size()) / 16.0);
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
  // The key the server quoted is masked; this one is short enough to be masked whole.
  EXPECT_THAT(phases(events()), ElementsAre("recording", "transcribing",
                                            "error: Incorrect API key provided: \u2026.", "error"));

  api.answer("/audio/transcriptions", {200, "OK", nlohmann::json{{"text", kTranscript}}.dump()});
  hold(XK_G, 1);
  ASSERT_TRUE(take_ended(1)) << diagnosis();
  EXPECT_EQ(phases(events()).back(), "ready");
}

}  // namespace
}  // namespace quorvane::e2e
