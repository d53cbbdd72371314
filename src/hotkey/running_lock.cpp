/*
 * Wins an exclusive file lock in a local object and only then moves it into the process-wide one
 * under the mutex. The waits between attempts therefore never block running_lock_held(), which
 * reads that same object.
 */
#include "hotkey/running_lock.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "host/log.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

namespace kavo::hotkey {

namespace {

// A lock that stays busy costs the caller 40 x 25 ms, about one second, since the last attempt
// sleeps too.
constexpr int kAttempts = 40;
constexpr auto kBusyWait = std::chrono::milliseconds(25);

// RUNNING_LOCK: set at most once; the lock goes with the process.
std::mutex running_lock_mutex;
platform::FileLock RUNNING_LOCK;

}  // namespace

void take_running_lock() {
  auto log = kavo::log::get("kavo::listener");
  auto dir = platform::ensure_app_data_dir();
  if (!dir) {
    log->warn("summon listener: {}", dir.error());
    return;
  }
  auto path = *dir / kRunningLockName;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    platform::FileLock lock;
    std::string error;
    switch (lock.try_lock(path, platform::FileLock::Kind::Exclusive, error)) {
      case platform::FileLock::Result::Granted: {
        std::lock_guard guard(running_lock_mutex);
        // A lock stored by an earlier call stays; the new one then ends with this function's
        // scope.
        if (!RUNNING_LOCK.held()) RUNNING_LOCK = std::move(lock);
        return;
      }
      case platform::FileLock::Result::Busy:
        std::this_thread::sleep_for(kBusyWait);
        continue;
      default:
        log->warn("summon listener: cannot lock {}: {}", path.string(), error);
        return;
    }
  }
  log->warn("summon listener: the running-lock stayed busy");
}

bool running_lock_held() {
  std::lock_guard guard(running_lock_mutex);
  return RUNNING_LOCK.held();
}

}  // namespace kavo::hotkey
