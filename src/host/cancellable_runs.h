#pragma once
// The runs of one task command by key (a model id, a model tag), each with its
// cancel flag. A run is known from the moment its call is received (see
// CommandSpec::received), so a cancel sent right after the call stops it even
// before its task has begun; a cancel for a key that no call runs changes
// nothing, so it cannot stop a call made after it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kavo::host {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class CancellableRuns {
 public:
  // On the receipt of a call, before its task is queued. False when `key` runs.
  bool receive(const std::string& key) {
    std::lock_guard lock(mutex_);
    return runs_.try_emplace(key, Run{std::make_shared<std::atomic<bool>>(false)}).second;
  }
  // When the task begins: the flag its receipt made, or a new one for a call
  // that had none; null when the run of `key` has begun for another call.
  CancelFlag reserve(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& run = runs_.try_emplace(key, Run{std::make_shared<std::atomic<bool>>(false)}).first->second;
    if (run.begun) return nullptr;
    run.begun = true;
    return run.flag;
  }
  void release(const std::string& key) {
    std::lock_guard lock(mutex_);
    runs_.erase(key);
  }
  // Sets the flag of the run of `key`; false when no call runs `key`.
  bool cancel(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(key);
    if (it == runs_.end()) return false;
    it->second.flag->store(true);
    return true;
  }

 private:
  struct Run {
    CancelFlag flag;
    bool begun = false;
  };
  std::mutex mutex_;
  std::map<std::string, Run> runs_;
};

}  // namespace kavo::host
