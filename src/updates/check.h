#pragma once
// The update check: the app repository's newest release against the app's own
// version, and whether its installer for this computer can be installed from
// inside the app (on Linux, the release's .deb for this CPU).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "download/releases.h"

namespace kavo::updates {

inline constexpr const char* kRepository = "quenlark-hub/Kavo";
inline constexpr size_t kNotesLimit = 4000;

struct CheckSettings {
  std::string api_origin;
  std::string web_origin;
  std::string arch = download::machine_arch();
  long connect_timeout_s = 10;
  long total_timeout_s = 20;
};

struct CheckResult {
  nlohmann::ordered_json check;              // the UpdateCheck answer
  std::optional<download::Release> release;  // present for an available update
};

tl::expected<CheckResult, std::string> check_latest_release(const std::string& current, const CheckSettings& settings);

// The release's Debian package for `arch`: names ending ".deb" (any case); on
// "amd64" the first naming "amd64" or "x86_64", else the first naming neither
// "aarch64" nor "arm64"; none on any other CPU.
std::optional<download::ReleaseAsset> pick_installer_asset(const std::vector<download::ReleaseAsset>& assets,
                                                           const std::string& arch);

// The first `limit` code points of UTF-8 text.
std::string cut_code_points(const std::string& text, size_t limit);

}  // namespace kavo::updates
