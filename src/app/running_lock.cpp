/*
 * Takes an exclusive file lock that marks the app as running and keeps it in a process-wide
 * variable, so it is released only when the process ends. A busy file is tried again for about a
 * second, while other failures give up at once; either way the caller gets no error, just a log
 * line, and running_lock_held tells whether the lock was won.
 */
#include "app/running_lock.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "host/log.h"
#include "platform/file_lock.h"

namespace kavo::app {
namespace {
// Guards RUNNING_LOCK; the file itself is tried without holding it, so a query never waits through
// the retries.
std::mutex g_mutex;
std::optional<platform::FileLock> RUNNING_LOCK;  // set at most once
}  // namespace

void take_running_lock(const std::filesystem::path& dir) {
  auto log = log::get("kavo::listener");
  auto path = dir / kRunningLockFile;
  // 40 tries with 25 ms after each busy one make about 1000 ms, which spans some ten of the
  // listener's probes.
  for (int attempt = 1; attempt <= 40; ++attempt) {
    platform::FileLock lock;
    std::string error;
    switch (lock.try_lock(path, platform::FileLock::Kind::Exclusive, error)) {
      case platform::FileLock::Result::Granted: {
        std::lock_guard guard(g_mutex);
        // A lock that is already kept stays in place, and the newer one is dropped on return.
        if (!RUNNING_LOCK) RUNNING_LOCK.emplace(std::move(lock));
        return;
      }
      case platform::FileLock::Result::Busy:
        // The resident listener probes the file for a moment every 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Continues the for loop, not the switch, and so starts the next try.
        continue;
      case platform::FileLock::Result::OpenFailed:
      case platform::FileLock::Result::Failed:
        log->warn("summon listener: cannot lock {}: {}", path.string(), error);
        return;
    }
  }
  log->warn("summon listener: the running-lock stayed busy");
}

bool running_lock_held() {
  std::lock_guard guard(g_mutex);
  return RUNNING_LOCK.has_value();
}

}  // namespace kavo::app
