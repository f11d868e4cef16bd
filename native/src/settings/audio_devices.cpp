/*
 * Lists audio devices by name. One host listing gives the capture names, a second listing gives
 * the render names, and each list is sorted in byte order with repeats dropped. The host's default
 * devices give the two defaults. A device name that cannot be read is thrown as UnreadableName
 * from deep in the listing and turned into a failed result at the top.
 */
#include "settings/audio_devices.hpp"

#include <algorithm>
#include <stdexcept>

namespace quorvane {

namespace {

// A device whose name cannot be read fails the whole listing; the blocking job's failure
// carries it as "Could not finish listing audio devices: …".
struct UnreadableName : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string name_of(const audio::Device& device) {
  auto name = device.name();
  if (!name) throw UnreadableName("could not read a device name: " + name.error());
  return *name;
}

std::vector<std::string> names_with(const std::vector<audio::DevicePtr>& devices,
                                    audio::Direction direction) {
  std::vector<std::string> names;
  for (const auto& device : devices) {
    if (device->direction() == direction) names.push_back(name_of(*device));
  }
  return names;
}

// Plain byte order of the UTF-8 names, then one of each.
void sort_unique(std::vector<std::string>& names) {
  // Bytes are compared as unsigned, so names with non-ASCII bytes sort after ASCII ones whatever
  // the signedness of char.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  // unique removes only adjacent repeats, which the sort has brought together.
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::optional<std::string> default_name(const audio::DevicePtr& device) {
  // No default device gives null in the JSON, while a default whose name cannot be read fails the
  // listing.
  if (!device) return std::nullopt;
  return name_of(*device);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

base::Result<AudioDeviceList> enumerate(audio::Host& host) {
  AudioDeviceList list;
  auto first = host.devices();
  if (!first) return base::fail("Could not list input devices: " + first.error());
  list.inputs = names_with(*first, audio::Direction::Capture);
  // Outputs come from a fresh listing, whose failure is reported as an output-listing failure.
  auto second = host.devices();
  if (!second) return base::fail("Could not list output devices: " + second.error());
  list.outputs = names_with(*second, audio::Direction::Render);
  sort_unique(list.inputs);
  sort_unique(list.outputs);
  list.defaultInput = default_name(host.default_input_device());
  list.defaultOutput = default_name(host.default_output_device());
  return list;
}

}  // namespace

nlohmann::ordered_json audio_device_list_json(const AudioDeviceList& list) {
  nlohmann::ordered_json json;
  json["inputs"] = list.inputs;
  json["outputs"] = list.outputs;
  json["defaultInput"] = optional_text(list.defaultInput);
  json["defaultOutput"] = optional_text(list.defaultOutput);
  return json;
}

base::Result<AudioDeviceList> list_audio_devices_blocking(
    const std::shared_ptr<audio::Host>& host) {
  if (!host) return AudioDeviceList{};
  try {
    return enumerate(*host);
  } catch (const UnreadableName& e) {
    return base::fail(std::string("Could not finish listing audio devices: ") + e.what());
  }
}

}  // namespace quorvane
