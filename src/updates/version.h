#pragma once
// Release version numbers: "1.2.3", optionally with "v", a pre-release part
// after "-" and build metadata after "+", compared by Semantic Versioning precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::updates {

struct ReleaseVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::optional<std::string> pre;

  // None when the text is not such a version.
  static std::optional<ReleaseVersion> parse(std::string_view text);
};

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace kavo::updates
