#pragma once
// The managed record of updates: the cancel flag of the running download and
// the verified installer of the last successful one, each behind its own lock.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace kavo::updates {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class UpdateState {
 public:
  // A new flag, or null when a download is running.
  CancelFlag start_download() {
    std::lock_guard lock(downloading_mutex_);
    if (downloading_) return nullptr;
    downloading_ = std::make_shared<std::atomic<bool>>(false);
    return downloading_;
  }
  void end_download() {
    std::lock_guard lock(downloading_mutex_);
    downloading_.reset();
  }
  void cancel_download() {
    std::lock_guard lock(downloading_mutex_);
    if (downloading_) downloading_->store(true);
  }
  void set_installer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(installer_mutex_);
    installer_ = std::move(path);
  }
  std::optional<std::filesystem::path> installer() const {
    std::lock_guard lock(installer_mutex_);
    return installer_;
  }

 private:
  std::mutex downloading_mutex_;
  CancelFlag downloading_;
  mutable std::mutex installer_mutex_;
  std::optional<std::filesystem::path> installer_;
};

}  // namespace kavo::updates
