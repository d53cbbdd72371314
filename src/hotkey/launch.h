#pragma once
// The one-shot launch flag: set at start-up when the command line holds
// "--summon" (the app was opened by the resident listener), and by a summon
// that comes before the mascot page listens; the page reads it once its
// listeners are in place, with take_launch_summon.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::hotkey {

inline std::atomic<bool> LAUNCH_SUMMON{false};

// Managed in the app: whether the mascot page has taken the launch summon, and
// so listens for "hotkey:summon". Until then a summon waits in LAUNCH_SUMMON,
// and the tray's events for the page wait in `waiting`, in their order.
struct MascotListening {
  std::mutex mutex;
  bool listening = false;
  std::vector<std::string> waiting;
};

}  // namespace kavo::hotkey
