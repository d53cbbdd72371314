#pragma once
// Installing a speech model: download its archive, unpack it into a staging
// folder, move that into place and mark it complete. DownloadState tracks the
// downloads that are running so each model downloads once at a time.
#include <atomic>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

#include "download/downloader.h"
#include "host/cancellable_runs.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::models {

using host::CancelFlag;

// Managed state: model id -> cancel flag of its download, from the receipt of
// the download_model call until that call ends.
class DownloadState : public host::CancellableRuns {};

// The blocking body of a model download. Sends download:progress events.
// `force` installs again over an installed model, which stays in place and in
// use until the new copy is downloaded, verified, unpacked and marked.
tl::expected<void, std::string> install_model(host::AppHandle& app, const std::string& id, const std::string& url,
                                              const std::string& sha256, const std::filesystem::path& models,
                                              const std::atomic<bool>& cancel, bool force = false,
                                              download::DownloaderOptions options = {});

}  // namespace kavo::models
