/*
 * Parses semantic-version text into a numeric core, prerelease identifiers and build text, and
 * orders two parsed versions. parse_version takes the build off at the first '+', then the
 * prerelease at the first '-' of what remains. What is left must be exactly three numbers. compare
 * orders by core, then by prerelease, and ignores build.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <limits>

namespace updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// Leading zeros are refused ("01"), but "0" is allowed. The overflow test is value * 10 + digit <=
// max rearranged, so "18446744073709551616" is refused.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits on '.', refusing empty parts and characters outside [0-9A-Za-z-].
std::optional<std::vector<std::string>> identifiers(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    // When there is no dot, npos as the length takes the rest of the text.
    const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    // Build identifiers are only checked for form; they may have leading zeros and are kept as one
    // text.
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // Only the first '-' splits, so in "1.0.0-rc-1" the prerelease is the single identifier "rc-1".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& part : *pre) {
      // Numeric prerelease identifiers obey parse_number's rules: "rc.01" is refused, while
      // "rc.0a" is alphanumeric and allowed.
      if (all_digits(part) && !parse_number(part)) return std::nullopt;
    }
    version.prerelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = identifiers(text);
  if (!core || core->size() != 3) return std::nullopt;
  auto major = parse_number((*core)[0]);
  auto minor = parse_number((*core)[1]);
  auto patch = parse_number((*core)[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a prerelease ranks above one with a prerelease: 1.0.9 is greater than
  // 1.0.9-rc.1.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  const auto count = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_numeric = all_digits(x);
    const bool y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // parse_version has already refused any digit string that parse_number refuses, so both are
      // set here; "rc.2" sorts below "rc.10".
      if (auto c = *parse_number(x) <=> *parse_number(y); c != 0) return c;
    } else if (x_numeric != y_numeric) {
      // Numeric identifiers come before alphanumeric ones.
      return y_numeric <=> x_numeric;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      // Byte order applies here, so "alpha" sorts below "beta" and uppercase sorts before
      // lowercase.
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: rc.1 sorts below rc.1.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace updater
