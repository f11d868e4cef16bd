/*
 * Checks FakeHost: input reaches the callback only while a stream plays, and a mismatched callback
 * type is refused. A playing output stream is pumped and what it played is kept, and default
 * devices follow what was set.
 */
#include "audio/fake/fake_host.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using audio::Direction;
using audio::SampleFormat;
using audio::StreamConfig;
using audio::fake::DeviceSetup;
using audio::fake::FakeHost;

TEST(FakeHost, DeliversInputOnlyWhilePlayingAndJournalsTheStreamsLife) {
  auto host = FakeHost::create();
  std::vector<std::string> journal;
  host->set_journal([&](const std::string& entry) { journal.push_back(entry); });
  auto mic = host->add_device({.name = "Mic", .config = {1, 16000, SampleFormat::I16}});
  std::vector<std::int16_t> got;
  auto stream = mic->build_input_stream(
      {1, 16000, SampleFormat::I16},
      std::function<void(std::span<const std::int16_t>)>([&](std::span<const std::int16_t> block) {
        got.insert(got.end(), block.begin(), block.end());
      }),
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  // Before play() the device refuses samples, and the callback never sees them.
  EXPECT_FALSE(mic->deliver(std::vector<std::int16_t>{1}));
  ASSERT_TRUE((*stream)->play().ok());
  EXPECT_TRUE(mic->deliver(std::vector<std::int16_t>{2, 3}));
  // Resetting the result drops the stream, after which delivery fails again; the journal then
  // shows each step of the stream's life in order.
  stream->reset();
  EXPECT_FALSE(mic->deliver(std::vector<std::int16_t>{4}));
  EXPECT_EQ(got, (std::vector<std::int16_t>{2, 3}));
  EXPECT_EQ(journal, (std::vector<std::string>{"build input Mic", "play Mic", "drop Mic"}));
}

TEST(FakeHost, RefusesACallbackOfAnotherFormat) {
  auto host = FakeHost::create();
  auto out = host->add_device({.name = "Out", .direction = Direction::Render});
  // An int16 callback for an F32 configuration must fail when the stream is built.
  auto stream = out->build_output_stream({2, 48000, SampleFormat::F32},
                                         std::function<void(std::span<std::int16_t>)>(),
                                         [](const std::string&) {});
  EXPECT_FALSE(stream.ok());
}

TEST(FakeHost, PumpsAPlayingOutputStreamAndKeepsWhatItGot) {
  auto host = FakeHost::create();
  auto out = host->add_device({.name = "Out", .direction = Direction::Render, .period_frames = 4});
  int calls = 0;
  // The callback numbers each slot from 1, so the first eight played samples must read 1 through 8
  // in order.
  auto stream = out->build_output_stream(
      {1, 48000, SampleFormat::I16},
      std::function<void(std::span<std::int16_t>)>([&](std::span<std::int16_t> buffer) {
        for (auto& slot : buffer) slot = static_cast<std::int16_t>(++calls);
      }),
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE((*stream)->play().ok());
  while (out->played()[0].size() < 8) std::this_thread::yield();
  stream->reset();
  const auto played = out->played()[0];
  EXPECT_EQ(played[0], 1);
  EXPECT_EQ(played[7], 8);
}

TEST(FakeHost, DefaultsFollowTheScriptedSequence) {
  auto host = FakeHost::create();
  host->add_device({.name = "A", .direction = Direction::Render});
  // By these expectations each query uses one entry: A is found once, and then the nullopt entry
  // and every query after it give nullptr. No input default was set, so that query is nullptr too.
  host->set_default_output({"A", std::nullopt});
  ASSERT_NE(host->default_output_device(), nullptr);
  EXPECT_EQ(host->default_output_device(), nullptr);
  EXPECT_EQ(host->default_output_device(), nullptr);
  EXPECT_EQ(host->default_input_device(), nullptr);
}

}  // namespace
