#pragma once
// The one download engine: HTTP(S) into a ".part" file beside the destination,
// resumed with a byte range, retried on transient failures, checked for free
// space before writing, hashed while writing, verified, then renamed into place.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "download/error.h"

namespace kavo::download {

// (bytes received so far, total when known); called on the downloading thread.
using ProgressFn = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

struct DownloaderOptions {
  std::string user_agent = "Kavo-model-downloader";
  std::chrono::seconds connect_timeout{20};
  // A transfer that moves less than one byte a second for this long is broken
  // off as interrupted (and retried), so a silent server cannot hold us forever.
  std::chrono::seconds stall_timeout{60};
  // Waits before the second and third attempts.
  std::vector<std::chrono::milliseconds> retry_delays{std::chrono::seconds(2), std::chrono::seconds(5)};
  // Free bytes on the volume of a folder; none when it cannot be measured.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_space;
  // A proxy that reaches every server through a CONNECT tunnel, instead of
  // the one the environment names (https_proxy and the like, which tunnel
  // https the same way).
  std::optional<std::string> tunnel_proxy;
};

struct ContentRange {
  bool unsatisfied = false;  // "bytes */N"
  uint64_t start = 0;
  std::optional<uint64_t> total;
};

// Reads a Content-Range header value; none when it is not one.
std::optional<ContentRange> parse_content_range(std::string_view header);

class Downloader {
 public:
  // Error: DownloadError::Other with the HTTP client's text.
  static tl::expected<Downloader, DownloadError> create(DownloaderOptions options = {});

  Downloader(Downloader&&) noexcept;
  Downloader& operator=(Downloader&&) noexcept;
  ~Downloader();

  // Blocks until the file is at `destination` (verified when `sha256` is given)
  // or the download failed. `cancel` may be set from any thread.
  tl::expected<void, DownloadError> download(const std::string& url, const std::filesystem::path& destination,
                                             std::optional<std::string> sha256, const ProgressFn& progress,
                                             const std::atomic<bool>& cancel);

  struct Impl;

 private:
  explicit Downloader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Renames `partial` to `destination` when no checksum is expected or it matches
// `computed` (then reports (received, received)); deletes `partial` on a mismatch.
tl::expected<void, DownloadError> finish_download(const std::filesystem::path& destination,
                                                  const std::filesystem::path& partial,
                                                  const std::optional<std::string>& expected,
                                                  const std::string& computed, uint64_t received,
                                                  const ProgressFn& progress);

}  // namespace kavo::download
