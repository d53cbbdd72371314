#pragma once
// The resident-listener process mode ("--summon-listener").
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

#include "host/app.h"

namespace kavo::listener {

inline constexpr const char* kListenerLockName = "summon-listener.lock";

// Takes summon-listener.lock and starts the thread "kavo-summon-listener". When
// another listener holds the lock it logs so and asks the app to exit with 0.
// The app's managed GlobalShortcuts serve the chord. A summon opens
// `app_executable` (empty: this executable) with "--summon".
tl::expected<void, std::string> listener_setup(host::AppHandle& app, const std::filesystem::path& app_executable);

// The whole mode: logging to standard output and the "summon-listener" log
// file, the global shortcuts, listener_setup, then a plain main loop. Answers
// the process's exit code.
int run_summon_listener(const std::filesystem::path& app_executable);

// The name of the listener's own executable, beside the app's. It maps no
// windowing or web libraries, so the resident process stays small.
inline constexpr const char* kListenerExecutable = "kavo-listener";
// The name of the app's executable, beside the listener's.
inline constexpr const char* kAppExecutable = "kavo";

}  // namespace kavo::listener
