#pragma once
// The Hold-K state machine: key events in, swallow/pass decisions and actions
// out. Pure and instance-based; the platform layer feeds it and carries out
// the actions after the record's mutex is released.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "settings/settings.h"

namespace kavo::hotkey {

// Passing: a K press that came while the chat window had the focus; it goes to
// the chat as a whole tap once K is up.
enum class KeyPhase : uint8_t { Idle = 0, Pressed = 1, Fired = 2, Typing = 3, Passing = 4 };

uint64_t clamp_threshold(uint32_t ms);

// Shared by the writers, the hook thread and the timer thread.
struct HookShared {
  std::mutex mutex;
  // Guarded by `mutex`.
  KeyPhase phase = KeyPhase::Idle;
  uint64_t pressed_at_ms = 0;
  uint64_t threshold_ms = settings::kDefaultThresholdMs;
  uint32_t key = 0;  // platform key code recorded at the press; what a replay sends

  std::atomic<uint32_t> threshold_setting{settings::kDefaultThresholdMs};
  std::atomic<bool> enabled{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> chat_focused{false};

  // Writers: back to Idle with the working threshold re-derived from the setting.
  void reset_phase();
  // Stores a new threshold setting and its clamped working copy; the phase stays.
  void set_threshold(uint32_t setting);
  // Clears `enabled`; a hook that was on forgets the press in progress.
  void disable();
  // Swaps `paused`; pausing a running hook forgets the press in progress.
  void set_paused(bool paused);
  // Sets `enabled`.
  void enable();
  // Sets `chat_focused`.
  void set_chat_focused(bool focused);

  // The hook's threads sleep while nothing can happen; the writers above call
  // the waker so that they look again. Set by the driver that runs the hook.
  void set_waker(std::function<void()> waker);

 private:
  void wake_watchers();
  std::mutex waker_mutex_;
  std::function<void()> waker_;
};

struct KeyEvent {
  uint32_t code = 0;      // platform key code
  bool is_k = false;      // the summon key
  bool down = false;      // press (auto-repeats included) or release
  bool injected = false;  // synthetic input, ours or another program's
  bool modifier = false;  // Control, Alt or Super held (Shift does not count)
};

enum class ActionKind : uint8_t { Tap, Down, Fire };

struct HookAction {
  ActionKind kind;
  uint32_t key = 0;
  bool operator==(const HookAction&) const = default;
};

struct Decision {
  bool swallow = false;
  std::vector<HookAction> actions;  // run in order once the mutex is released
};

// One key event through the table. `now_ms` is the hook clock.
Decision hook_decide(HookShared& shared, const KeyEvent& event, uint64_t now_ms);

// K's release as seen ahead of the grabbed stream, which still delivers it (X11
// reads it from the devices while the grab holds the keyboard): a press below the
// threshold ends as a tap; one that reached it fires now and stays Fired until
// the release arrives through the grab.
Decision hook_release_ahead(HookShared& shared, uint64_t now_ms);

// The timer's turn: true when this turn moved a held press to Fired.
bool hook_timer_due(HookShared& shared, uint64_t now_ms);

}  // namespace kavo::hotkey
