// The device listing on the fake audio layer.
#include "settings/audio_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/fake/fake_host.hpp"

namespace quorvane {
namespace {

using audio::Direction;
using audio::fake::FakeHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::shared_ptr<FakeHost> host_with(std::vector<std::string> inputs,
                                    std::vector<std::string> outputs) {
  auto host = FakeHost::create();
  for (auto& name : inputs) host->add_device({.name = name, .direction = Direction::Capture});
  for (auto& name : outputs) host->add_device({.name = name, .direction = Direction::Render});
  return host;
}

TEST(ListAudioDevices, SortsByBytesWithoutRepeatsAndReportsTheDefaults) {
  auto host = host_with({"b mic", "Built-in", "a", "ab", "Built-in", "\u00e9cho", "Z"},
                        {"Speakers", "Headset", "Speakers", "Built-in"});
  host->set_default_input({"a"});
  host->set_default_output({"Headset"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_THAT(list->inputs, ElementsAre("Built-in", "Z", "a", "ab", "b mic", "\u00e9cho"));
  EXPECT_THAT(list->outputs, ElementsAre("Built-in", "Headset", "Speakers"));
  EXPECT_EQ(list->defaultInput, "a");
  EXPECT_EQ(list->defaultOutput, "Headset");
}

TEST(ListAudioDevices, NoDevicesIsNoFailure) {
  auto list = list_audio_devices_blocking(FakeHost::create());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, AudioDeviceList{});
  EXPECT_EQ(audio_device_list_json(*list).dump(),
            R"({"inputs":[],"outputs":[],"defaultInput":null,"defaultOutput":null})");
}

TEST(ListAudioDevices, AMicrophoneWithoutOutputsGivesAnEmptyOutputList) {
  auto host = host_with({"Mic"}, {});
  host->set_default_input({"Mic"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(audio_device_list_json(*list).dump(),
            R"({"inputs":["Mic"],"outputs":[],"defaultInput":"Mic","defaultOutput":null})");
}

TEST(ListAudioDevices, EachEnumerationFailureHasItsMessage) {
  auto host = host_with({"Mic"}, {"Out"});
  host->fail_devices_from_call(1, "server gone");
  auto first = list_audio_devices_blocking(host);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "Could not list input devices: server gone");

  host = host_with({"Mic"}, {"Out"});
  host->fail_devices_from_call(2, "server gone");
  auto second = list_audio_devices_blocking(host);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Could not list output devices: server gone");
}

TEST(ListAudioDevices, AnUnreadableNameFailsTheWholeListing) {
  auto host = host_with({"Mic"}, {});
  host->add_device({.name = "Odd", .direction = Direction::Render, .name_error = "no name"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(),
            "Could not finish listing audio devices: could not read a device name: no name");
}

}  // namespace
}  // namespace quorvane
