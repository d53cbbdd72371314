/*
 * Checks with two tables how release tags are read and how they are ranked. The comparison test
 * parses its own texts and dereferences the results unchecked, so its entries must be ones that
 * parse() accepts.
 */
#include "updates/version.h"

#include <gtest/gtest.h>

using kavo::updates::compare_release_versions;
using kavo::updates::ReleaseVersion;

TEST(ReleaseVersionParse, Table) {
  struct Case {
    const char* text;
    // The outer nullopt means the text must be refused; the inner one means a version without a
    // pre-release part.
    std::optional<std::tuple<uint64_t, uint64_t, uint64_t, std::optional<std::string>>> want;
  };
  // White space around the text, a single "v" or "V", leading zeros and build data after "+" are
  // dropped. The largest 64-bit number still fits, and one more is refused instead of wrapping
  // round to 0.
  const std::vector<Case> cases = {
      {"1.2.3", {{1, 2, 3, std::nullopt}}},
      {" v1.2.0\n", {{1, 2, 0, std::nullopt}}},
      {"V001.02.3", {{1, 2, 3, std::nullopt}}},
      {"1.2.3+build.5", {{1, 2, 3, std::nullopt}}},
      {"1.0.0-rc.1+b", {{1, 0, 0, "rc.1"}}},
      {"1.0.0-a-b", {{1, 0, 0, "a-b"}}},
      {"18446744073709551615.0.0", {{UINT64_MAX, 0, 0, std::nullopt}}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"Cedar", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = ReleaseVersion::parse(c.text);
    // Past the `continue` below both sides hold a value, so `want` can be dereferenced.
    ASSERT_EQ(v.has_value(), c.want.has_value()) << c.text;
    if (!v) continue;
    auto [major, minor, patch, pre] = *c.want;
    EXPECT_EQ(std::tie(v->major, v->minor, v->patch, v->pre), std::tie(major, minor, patch, pre)) << c.text;
  }
}

TEST(ReleaseVersionCompare, Table) {
  // Numbers compare by value, so 10 ranks above 9, also inside "rc.10". A pre-release ranks below
  // its release, a word above a number, and upper case before lower case.
  const std::vector<std::tuple<const char*, const char*, std::strong_ordering>> cases = {
      {"1.2.0", "1.1.9", std::strong_ordering::greater},
      {"1.10.0", "1.9.9", std::strong_ordering::greater},
      {"2.0.0", "10.0.0", std::strong_ordering::less},
      {"1.0.0-rc.1", "1.0.0", std::strong_ordering::less},
      {"1.0.0-rc.2", "1.0.0-rc.1", std::strong_ordering::greater},
      {"1.0.0-rc.10", "1.0.0-rc.9", std::strong_ordering::greater},
      {"1.0.0-alpha", "1.0.0-alpha.1", std::strong_ordering::less},
      {"1.0.0-beta", "1.0.0-2", std::strong_ordering::greater},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", std::strong_ordering::greater},
      {"1.0.0-Beta", "1.0.0-beta", std::strong_ordering::less},
      {"1.2.3+a", "1.2.3+b", std::strong_ordering::equal},
      {"01.2.3", "1.2.3", std::strong_ordering::equal},
      {"1.0.0-rc.01", "1.0.0-rc.1", std::strong_ordering::equal},
  };
  for (const auto& [a, b, want] : cases) {
    EXPECT_EQ(compare_release_versions(*ReleaseVersion::parse(a), *ReleaseVersion::parse(b)), want) << a << " vs " << b;
    // The swapped pair must give the mirrored result.
    auto back = want == std::strong_ordering::equal  ? want
                : want == std::strong_ordering::less ? std::strong_ordering::greater
                                                     : std::strong_ordering::less;
    EXPECT_EQ(compare_release_versions(*ReleaseVersion::parse(b), *ReleaseVersion::parse(a)), back) << b << " vs " << a;
  }
}
