#pragma once
// kavo-running.lock: held exclusively by the app for its whole life, so the
// resident listener knows the app is running.
namespace kavo::hotkey {

inline constexpr const char* kRunningLockName = "kavo-running.lock";

// The setup hook's first step. Retries a busy lock 40 times, 25 ms apart (the
// listener's probe holds a shared lock for an instant); every failure is logged
// and the app goes on without the lock.
void take_running_lock();

// Whether this process holds the lock.
bool running_lock_held();

}  // namespace kavo::hotkey
