#pragma once
// Installing a speech model: download its archive, unpack it into a staging
// folder, move that into place and mark it complete. DownloadState tracks the
// downloads that are running so each model downloads once at a time.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "download/downloader.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::models {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Managed state: model id -> cancel flag of its running download.
class DownloadState {
 public:
  // A new flag, or null when `id` is already downloading.
  CancelFlag reserve(const std::string& id);
  void release(const std::string& id);
  // Sets the flag of a running download; false when `id` is not downloading.
  bool cancel(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, CancelFlag> running_;
};

// The blocking body of a model download. Sends download:progress events.
// `force` installs again over an installed model, which stays in place and in
// use until the new copy is downloaded, verified, unpacked and marked.
tl::expected<void, std::string> install_model(host::AppHandle& app, const std::string& id, const std::string& url,
                                              const std::string& sha256, const std::filesystem::path& models,
                                              const std::atomic<bool>& cancel, bool force = false,
                                              download::DownloaderOptions options = {});

}  // namespace kavo::models
