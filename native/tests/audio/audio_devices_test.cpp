// The device listing on the fake audio layer.
#include "settings/audio_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/fake/fake_host.hpp"

namespace quorvane {
namespace {

using audio::Direction;
using audio::fake::FakeHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Builds a fake host with the given names as capture devices, then as render devices, in that
// order. A repeated name is added again as a separate device, so the listing's removal of repeats
// gets tested.
std::shared_ptr<FakeHost> host_with(std::vector<std::string> inputs,
                                    std::vector<std::string> outputs) {
  auto host = FakeHost::create();
  for (auto& name : inputs) host->add_device({.name = name, .direction = Direction::Capture});
  for (auto& name : outputs) host->add_device({.name = name, .direction = Direction::Render});
  return host;
}

TEST(ListAudioDevices, SortsByBytesWithoutRepeatsAndReportsTheDefaults) {
  // "Built-in" is given twice as an input and once among the outputs, and "Speakers" twice as an
  // output; each list must hold every name once.
  auto host = host_with({"b mic", "Built-in", "a", "ab", "Built-in", "\u00e9cho", "Z"},
                        {"Speakers", "Headset", "Speakers", "Built-in"});
  host->set_default_input({"a"});
  host->set_default_output({"Headset"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_THAT(list->inputs, ElementsAre("Built-in", "Z", "a", "ab", "b mic", "\u00e9cho"));
  EXPECT_THAT(list->outputs, ElementsAre("Built-in", "Headset", "Speakers"));
  // The defaults are reported by name as the host gives them. They come back as they are, not
  // looked up in the lists.
  EXPECT_EQ(list->defaultInput, "a");
  EXPECT_EQ(list->defaultOutput, "Headset");
}

// A host with no devices and no defaults lists successfully, not as an error.
TEST(ListAudioDevices, NoDevicesIsNoFailure) {
  auto list = list_audio_devices_blocking(FakeHost::create());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, AudioDeviceList{});
  // An empty listing still gives both arrays in the JSON, and the absent defaults are JSON null,
  // not empty strings.
  EXPECT_EQ(audio_device_list_json(*list).dump(),
            R"({"inputs":[],"outputs":[],"defaultInput":null,"defaultOutput":null})");
}

TEST(ListAudioDevices, AMicrophoneWithoutOutputsGivesAnEmptyOutputList) {
  auto host = host_with({"Mic"}, {});
  host->set_default_input({"Mic"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_TRUE(list.ok());
  // Each side is reported on its own: an empty output list with a null default output does not
  // affect the input side.
  EXPECT_EQ(audio_device_list_json(*list).dump(),
            R"({"inputs":["Mic"],"outputs":[],"defaultInput":"Mic","defaultOutput":null})");
}

TEST(ListAudioDevices, EachEnumerationFailureHasItsMessage) {
  auto host = host_with({"Mic"}, {"Out"});
  // Only the first enumeration call fails. It is the input listing, which shows that inputs are
  // listed before outputs.
  host->fail_devices_from_call(1, "server gone");
  auto first = list_audio_devices_blocking(host);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "Could not list input devices: server gone");

  // A new host whose second call fails: the inputs list successfully and the outputs fail, each
  // failure carrying its own prefix.
  host = host_with({"Mic"}, {"Out"});
  host->fail_devices_from_call(2, "server gone");
  auto second = list_audio_devices_blocking(host);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Could not list output devices: server gone");
}

TEST(ListAudioDevices, AnUnreadableNameFailsTheWholeListing) {
  auto host = host_with({"Mic"}, {});
  // One render device whose name cannot be read fails the whole listing, under the general "could
  // not finish" prefix. The device is not skipped.
  host->add_device({.name = "Odd", .direction = Direction::Render, .name_error = "no name"});
  auto list = list_audio_devices_blocking(host);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(),
            "Could not finish listing audio devices: could not read a device name: no name");
}

// A layer whose enumeration hangs until released, like a sound server that stopped answering.
class HangingHost : public audio::Host {
 public:
  // exchange() makes release idempotent, so the explicit release and the one from the test's scope
  // guard can both run. Setting the promise a second time would throw std::future_error.
  void release() {
    if (!released_flag_.exchange(true)) released_.set_value();
  }
  // Counts calls that have entered devices(), including any that have already been released and
  // returned.
  int waiting() const { return waiting_.load(); }

  // Every enumeration blocks on the shared future until release() is called, then reports no
  // devices. The counter is raised before the wait, so the test can see each call arrive while it
  // is still blocked.
  base::Result<std::vector<audio::DevicePtr>> devices() override {
    ++waiting_;
    release_.wait();
    return std::vector<audio::DevicePtr>{};
  }
  // Input enumeration goes through the same hanging path, so it blocks and is counted too.
  base::Result<std::vector<audio::DevicePtr>> input_devices() override { return devices(); }
  // With no devices and no defaults, a released listing equals AudioDeviceList{}.
  audio::DevicePtr default_input_device() override { return nullptr; }
  audio::DevicePtr default_output_device() override { return nullptr; }

 private:
  std::promise<void> released_;
  // A shared_future lets any number of threads wait on the one release. It is initialised from
  // released_, which is declared just above it and so is constructed first.
  std::shared_future<void> release_ = released_.get_future().share();
  std::atomic<int> waiting_{0};
  std::atomic<bool> released_flag_{false};
};

TEST(ListAudioDevicesOnRuntime, HangingListingsLeaveTheWorkersFreeAndReplyWhenTheyEnd) {
  auto host = std::make_shared<HangingHost>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<base::Result<AudioDeviceList>> replies;
  desktop::Runtime runtime(2);  // joined first, whatever the outcome: the layer is released then
  // Declared after the runtime, so it is destroyed before it. Even when an assertion returns
  // early, the hanging listings are released before the runtime is torn down.
  struct Release {
    HangingHost& host;
    ~Release() { host.release(); }
  } release_at_end{*host};
  // More listings in flight than there are workers.
  for (int i = 0; i < 3; ++i) {
    // The host is captured by value, so each job keeps it alive. Three listings on two workers
    // means the last one can only start if the earlier ones do not hold their workers.
    runtime.spawn([&runtime, &mutex, &changed, &replies, host] {
      list_audio_devices_on(runtime, host, [&](base::Result<AudioDeviceList> listed) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(listed));
        changed.notify_all();
      });
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Waits up to 5 s for at least two listings to be blocked inside devices().
  while (host->waiting() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(host->waiting(), 2);

  std::promise<void> ran;
  // A further job must still run within 5 s. If the blocked listings were each holding a worker,
  // both workers would be taken and this job would never run.
  runtime.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready)
      << "a waiting listing holds a worker";
  {
    std::lock_guard lock(mutex);
    // No listing may reply while its enumeration is still blocked.
    EXPECT_TRUE(replies.empty());
  }

  host->release();
  std::unique_lock lock(mutex);
  // After the release, all three listings reply. Each reply is an empty list, because the host has
  // no devices and null defaults.
  ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return replies.size() == 3; }));
  for (const auto& listed : replies) {
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, AudioDeviceList{});
  }
}

TEST(ListAudioDevicesOnRuntime, AJobThatFailsOrIsDroppedRejectsWithItsCause) {
  // Inherits the null defaults and the release machinery; only enumeration changes, and it throws
  // instead of hanging.
  class ThrowingHost : public HangingHost {
   public:
    base::Result<std::vector<audio::DevicePtr>> devices() override {
      throw std::runtime_error("driver crashed");
    }
  };
  std::promise<base::Result<AudioDeviceList>> failed;
  // An optional rather than a promise: after shutdown the reply is expected before
  // list_audio_devices_on returns, as the check right after that call requires.
  std::optional<base::Result<AudioDeviceList>> dropped;
  desktop::Runtime runtime(2);
  list_audio_devices_on(runtime, std::make_shared<ThrowingHost>(),
                        [&](base::Result<AudioDeviceList> listed) { failed.set_value(listed); });
  // Blocks until a worker has run the job and the callback has caught the exception text.
  auto result = failed.get_future().get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Could not finish listing audio devices: the job failed: driver crashed");

  // After shutdown the job cannot run. The callback still gets exactly one reply, with the
  // "dropped" cause.
  runtime.shutdown();
  list_audio_devices_on(runtime, FakeHost::create(),
                        [&](base::Result<AudioDeviceList> listed) { dropped = listed; });
  ASSERT_TRUE(dropped.has_value());
  ASSERT_FALSE(dropped->ok());
  EXPECT_EQ(dropped->error(),
            "Could not finish listing audio devices: the job was dropped before it ran");
}

}  // namespace
}  // namespace quorvane
