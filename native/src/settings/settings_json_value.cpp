// Reading AppSettings from a value the framework has already parsed (the update_settings
// argument). Its objects are ordered maps, so members are visited in ascending byte order of
// their keys and the first faulty one in that order is reported.

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "settings/settings_fields.hpp"
#include "settings/settings_json.hpp"

namespace quorvane {
namespace {

namespace sf = settings_fields;
using Json = nlohmann::json;

// Builds the phrase for the found value in error messages, in the same wording the text reader
// uses. A float that is not finite has no JSON number literal, so it gets a fixed phrase instead
// of its dump().
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return sf::number_description(true, value.dump());
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return "a floating point number";
      return sf::number_description(false, value.dump());
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unexpected value";
  }
}

// Reports faults through the returned status instead of throwing. The status stays empty on
// success, and on a fault the field is left untouched.
base::Status read_field(AppSettings& settings, std::size_t index, const Json& value) {
  base::Status status;
  std::visit(
      [&](auto member) {
        auto& target = settings.*member;
        using T = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!value.is_string()) {
            status = base::fail(sf::invalid_type(describe(value), sf::kExpectText));
            return;
          }
          target = value.get_ref<const std::string&>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!value.is_boolean()) {
            status = base::fail(sf::invalid_type(describe(value), sf::kExpectFlag));
            return;
          }
          target = value.get<bool>();
        } else {
          if (!value.is_number_integer()) {
            status = base::fail(sf::invalid_type(describe(value), sf::kExpectVersion));
            return;
          }
          // Unsigned numbers only need to stay below UINT32_MAX. Signed numbers must lie between 0
          // and UINT32_MAX, so -1 fails here as an invalid value, not a wrong type.
          const bool fits =
              value.is_number_unsigned()
                  ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                  : value.get<std::int64_t>() >= 0 &&
                        value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
          if (!fits) {
            status = base::fail(sf::invalid_value(describe(value), sf::kExpectVersion));
            return;
          }
          // `fits` has ruled out negative values, so reading the value as uint64 is exact.
          target = static_cast<std::uint32_t>(value.get<std::uint64_t>());
        }
      },
      sf::kFields[index].member);
  return status;
}

}  // namespace

// Unknown keys are skipped. The map holds one value per key, so there is nothing left to check for
// repeats. The first faulty field, in the map's key order, ends the read.
base::Result<AppSettings> app_settings_from_object(const Json::object_t& members) {
  AppSettings settings = default_settings();
  for (const auto& [key, value] : members) {
    const auto index = app_settings_field_index(key);
    if (!index) continue;
    if (auto status = read_field(settings, *index - 1, value); !status) return status.failure();
  }
  return settings;
}

base::Result<AppSettings> app_settings_from_array(const Json::array_t& elements) {
  // Length is checked before any element is read, so an array that is too long is refused even
  // when its elements are also faulty.
  if (elements.size() > sf::kFields.size()) return base::fail(std::string(sf::kTooManyElements));
  AppSettings settings = default_settings();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (auto status = read_field(settings, i, elements[i]); !status) return status.failure();
  }
  return settings;
}

base::Result<AppSettings> settings_argument(const Json& args) {
  const auto found = args.is_object() ? args.find("settings") : args.end();
  // Arguments that are not an object are reported the same way as a missing "settings" key.
  if (!args.is_object() || found == args.end()) {
    return base::fail("missing required key settings");
  }
  const Json& value = *found;
  if (value.is_object()) return app_settings_from_object(value.get_ref<const Json::object_t&>());
  if (value.is_array()) return app_settings_from_array(value.get_ref<const Json::array_t&>());
  return base::fail(sf::invalid_type(describe(value), sf::kExpectRecord));
}

}  // namespace quorvane
