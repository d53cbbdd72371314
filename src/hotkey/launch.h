#pragma once
// The one-shot launch flag: set at start-up when the command line holds
// "--summon" (the app was opened by the resident listener); the mascot page
// reads it once with take_launch_summon.
#include <atomic>

namespace kavo::hotkey {

inline std::atomic<bool> LAUNCH_SUMMON{false};

}  // namespace kavo::hotkey
