#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // ignored by the order
};

// Nothing when the text is not a semantic version (leading zeros, empty parts, other signs).
std::optional<Version> parse_version(std::string_view text);

// Precedence order: a pre-release comes before its release; build metadata does not count.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace updater
