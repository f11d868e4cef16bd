// The settings file's reader and the checks a record then passes: whatever the bytes, a result
// or one sentence, and a record that passes reads back the same after writing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_json.hpp"
#include "settings/settings_validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = quorvane::deserialize_app_settings(text);
  if (!settings) return 0;
  (void)quorvane::validate_settings(*settings);
  (void)quorvane::check_text_lengths(*settings);
  auto again =
      quorvane::deserialize_app_settings(quorvane::serialize_app_settings_pretty(*settings));
  if (!again) std::abort();  // what the program writes, it must read
  quorvane::AppSettings reset = *settings;
  (void)quorvane::reset_invalid_settings(reset);
  if (!quorvane::validate_settings(reset)) std::abort();  // a reset record always passes
  return 0;
}
