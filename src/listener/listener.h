#pragma once
// The resident listener's loop: while the app is closed it listens for the
// summon gesture the settings name and opens the app with "--summon"; while the
// app runs it rests and leaves the keyboard alone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "hotkey/hook_driver.h"
#include "hotkey/shortcuts.h"
#include "settings/settings.h"

namespace kavo::listener {

struct ListenerMode {
  enum class Kind { Resting, LongPress, Chord };
  Kind kind = Kind::Resting;
  uint32_t threshold_ms = 0;  // LongPress
  std::string chord;          // Chord
  bool operator==(const ListenerMode&) const = default;
};

// What the loop reaches outside itself; tests replace each.
struct ListenerConfig {
  std::filesystem::path data_dir;
  hotkey::GlobalShortcuts* shortcuts = nullptr;
  hotkey::HookDriver* driver = nullptr;  // null: the desktop's driver of this process
  // The program opened with "--summon"; empty: this executable.
  std::filesystem::path app_executable;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class Listener {
 public:
  explicit Listener(ListenerConfig config);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // One turn of the loop, without its 100 ms sleep.
  void tick();
  // The summon callback of the hook and the chord: opens the app, at most once
  // per 15 seconds.
  void open_app_on_summon();

  const ListenerMode& mode() const { return mode_; }
  hotkey::HookState& hook() { return hook_; }

 private:
  void evaluate_settings();
  bool should_switch(const ListenerMode& wanted, bool press_in_progress) const;
  void switch_to(const ListenerMode& wanted);
  void listener_register_chord(const std::string& chord);

  ListenerConfig config_;
  ListenerMode mode_;
  hotkey::HookState hook_;
  settings::Settings settings_;
  bool dirty_ = true;
  bool evaluated_ = false;
  uint64_t ticks_ = 0;
  std::optional<std::filesystem::file_time_type> settings_time_;

  std::mutex launch_mutex_;  // held for the whole of open_app_on_summon
  std::optional<std::chrono::steady_clock::time_point> last_launch_;
};

}  // namespace kavo::listener
