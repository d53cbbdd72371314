#pragma once
// The running lock: held exclusively for the app's whole life so the resident
// listener can tell that the app is up.
#include <filesystem>

namespace kavo::app {

inline constexpr const char* kRunningLockFile = "kavo-running.lock";

// Up to 40 tries 25 ms apart; logs a warning and carries on when the lock
// cannot be had. The lock lives in RUNNING_LOCK until the process ends.
void take_running_lock(const std::filesystem::path& app_data_dir);
bool running_lock_held();

}  // namespace kavo::app
