#pragma once
// Fetching the update's installer: the check again, then the chosen asset with
// the download engine into the emptied updates folder, verified by its digest.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "download/downloader.h"
#include "updates/check.h"

namespace kavo::updates {

// (received, total when known), already throttled.
using UpdateProgressFn = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

// The verified installer's path, or the sentence for the user.
tl::expected<std::filesystem::path, std::string> download_installer(
    const std::string& current, const CheckSettings& settings, const std::filesystem::path& folder,
    const std::atomic<bool>& cancel, const UpdateProgressFn& progress, download::DownloaderOptions options = {});

}  // namespace kavo::updates
