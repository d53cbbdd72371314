#pragma once
// Reading a repository's newest release from the releases API, and the checks
// every downloadable asset must pass before anything fetches it: a published
// SHA-256 digest and a URL under the repository's own release downloads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::download {

struct ReleaseAsset {
  std::string name;
  std::string browser_download_url;
  std::optional<std::string> digest;
  uint64_t size = 0;
};

struct Release {
  std::string tag_name;
  std::string html_url;
  std::optional<std::string> body;
  std::vector<ReleaseAsset> assets;
};

// What the API said: a release, or none published (404).
using LatestRelease = std::optional<Release>;

struct ReleaseRequest {
  std::string api_origin;  // "https://api.github.com"
  std::string repository;  // "owner/name"
  std::string user_agent;
  long connect_timeout_s = 10;
  long total_timeout_s = 20;
};

// A release answer is tens of kilobytes, even with dozens of assets and long
// notes; one past this is not read to its end.
inline constexpr size_t kMaxReleaseAnswerBytes = 8u << 20;
inline constexpr const char* kReleaseAnswerTooLarge =
    "GitHub's answer grew past 8 MiB, far beyond any real release, so Kavo stopped reading it.";

// GET {api}/repos/{repository}/releases/latest. Errors are the user's sentences:
// unreachable, slow down (403, 429), unreadable or oversized answer, other HTTP status.
tl::expected<LatestRelease, std::string> fetch_latest_release(const ReleaseRequest& request);

// A release answer body; none when it is not JSON or a member has the wrong type.
std::optional<Release> parse_release(std::string_view body);

// "sha256:" + 64 hex digits (any case) gives the lower-case digits; else none.
std::optional<std::string> parse_asset_digest(const ReleaseAsset& asset);

// {web}/{repository}/releases/download/
std::string release_download_prefix(const std::string& web_origin, const std::string& repository);

// Whether `url` lies under release_download_prefix (url_under: normalised,
// and never by dot segments, encoded slashes or backslashes).
bool hosted_under_releases(const std::string& url, const std::string& web_origin, const std::string& repository);

// The CPU names release files use for this machine: "amd64", "arm64", or "" for others.
std::string machine_arch();

}  // namespace kavo::download
