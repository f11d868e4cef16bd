/*
 * Checks that parse_version accepts only well-formed semantic version texts and that compare
 * orders the parsed versions by semantic version precedence, with pre-release identifiers and
 * build metadata included.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace {

using updater::compare;
using updater::parse_version;

TEST(VersionOrder, ReleasesPrereleasesAndBuildMetadataOrderBySemanticVersionRules) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair is checked in both directions, so a compare that always answered less would fail.
  const Case cases[] = {
      {"1.0.9", "1.0.10"},  // numeric, not text order
      {"1.0.9", "1.1.0"},
      {"1.9.9", "2.0.0"},
      {"1.1.0-rc.1", "1.1.0"},  // a pre-release before its release
      {"1.1.0-alpha", "1.1.0-alpha.1"},
      {"1.1.0-alpha.1", "1.1.0-alpha.beta"},  // numeric before alphanumeric
      {"1.1.0-beta.2", "1.1.0-beta.11"},
      {"1.1.0-beta.11", "1.1.0-rc.1"},
      {"1.0.9", "1.1.0-rc.1"},
  };
  for (const auto& c : cases) {
    auto lower = parse_version(c.lower);
    auto higher = parse_version(c.higher);
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    EXPECT_EQ(compare(*lower, *higher), std::strong_ordering::less) << c.lower << " < " << c.higher;
    EXPECT_EQ(compare(*higher, *lower), std::strong_ordering::greater)
        << c.higher << " > " << c.lower;
  }
  // Build metadata after '+' takes no part in precedence, so these two compare equal.
  EXPECT_EQ(compare(*parse_version("1.1.0+build.7"), *parse_version("1.1.0")),
            std::strong_ordering::equal);
}

TEST(VersionOrder, RefusesTextsThatAreNotSemanticVersions) {
  // The refused texts include leading zeros, empty or trailing identifiers, surrounding spaces,
  // non-ASCII characters and a twenty-digit major beyond 64-bit range.
  for (const char* text :
       {"", "1", "1.0", "1.0.9.1", "v1.0.9", "01.0.9", "1.00.9", "1.0.9-", "1.0.9-01", "1.0.9-a..b",
        "1.0.9+", "1.0.9 ", " 1.0.9", "1.-1.0", "1.0.x", "99999999999999999999.0.0", "1.0.9-ä"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
  auto parsed = parse_version("10.20.30-rc.1+exp.sha");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->major, 10u);
  EXPECT_EQ(parsed->minor, 20u);
  EXPECT_EQ(parsed->patch, 30u);
  // The pre-release is split on dots into its identifiers, and the build metadata is accepted.
  EXPECT_EQ(parsed->prerelease, (std::vector<std::string>{"rc", "1"}));
}

}  // namespace
