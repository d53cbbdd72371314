#pragma once
// The resident-listener process mode ("--summon-listener").
#include <string>
#include <tl/expected.hpp>

#include "host/app.h"

namespace kavo::listener {

inline constexpr const char* kListenerLockName = "summon-listener.lock";

// Takes summon-listener.lock and starts the thread "kavo-summon-listener". When
// another listener holds the lock it logs so and asks the app to exit with 0.
// The app's managed GlobalShortcuts serve the chord.
tl::expected<void, std::string> listener_setup(host::AppHandle& app);

// The whole mode: logging to standard output and the "summon-listener" log
// file, the global shortcuts, listener_setup, then a plain main loop. Answers
// the process's exit code.
int run_summon_listener();

}  // namespace kavo::listener
