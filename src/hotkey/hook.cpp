#include "hotkey/hook.h"

#include <algorithm>

namespace kavo::hotkey {

uint64_t clamp_threshold(uint32_t ms) { return std::clamp(ms, settings::kMinThresholdMs, settings::kMaxThresholdMs); }

void HookShared::reset_phase() {
  std::lock_guard lock(mutex);
  phase = KeyPhase::Idle;
  threshold_ms = clamp_threshold(threshold_setting.load());
}

void HookShared::set_threshold(uint32_t setting) {
  threshold_setting.store(setting);
  std::lock_guard lock(mutex);
  threshold_ms = clamp_threshold(setting);
}

void HookShared::disable() {
  if (enabled.exchange(false)) reset_phase();
  wake_watchers();
}

void HookShared::set_paused(bool value) {
  bool was = paused.exchange(value);
  if (value && !was) reset_phase();
  wake_watchers();
}

void HookShared::enable() {
  enabled.store(true);
  wake_watchers();
}

void HookShared::set_chat_focused(bool focused) {
  chat_focused.store(focused);
  wake_watchers();
}

void HookShared::set_waker(std::function<void()> waker) {
  std::lock_guard lock(waker_mutex_);
  waker_ = std::move(waker);
}

void HookShared::wake_watchers() {
  std::lock_guard lock(waker_mutex_);
  if (waker_) waker_();
}

namespace {

uint64_t held(const HookShared& s, uint64_t now) { return now >= s.pressed_at_ms ? now - s.pressed_at_ms : 0; }

}  // namespace

Decision hook_decide(HookShared& s, const KeyEvent& e, uint64_t now) {
  Decision d;
  if (!s.enabled.load() || s.paused.load() || e.injected) return d;

  std::lock_guard lock(s.mutex);
  if (s.chat_focused.load() && s.phase == KeyPhase::Idle) {
    // The platform lets go of K while the chat has the focus, so a K press that
    // still comes here was caught just before it did. Passed on now, it would be a
    // second press of a key that is down, which the desktop drops; it reaches the
    // chat as a tap once K is up instead.
    if (e.is_k && e.down && !e.modifier) {
      s.key = e.code;
      s.phase = KeyPhase::Passing;
      d.swallow = true;
    }
    return d;
  }

  if (!e.is_k) {
    if (!e.down) return d;  // other key ups never change anything
    switch (s.phase) {
      case KeyPhase::Pressed:
      case KeyPhase::Passing:
        s.phase = KeyPhase::Typing;
        d.actions = {{ActionKind::Tap, s.key}, {ActionKind::Down, e.code}};
        d.swallow = true;  // its replay follows the K tap
        return d;
      default:
        return d;
    }
  }

  switch (s.phase) {
    case KeyPhase::Idle:
      s.key = e.code;
      if (e.down && !e.modifier) {
        s.phase = KeyPhase::Pressed;
        s.pressed_at_ms = now;
        d.swallow = true;
      }
      return d;
    case KeyPhase::Pressed: {
      bool reached = held(s, now) >= s.threshold_ms;
      d.swallow = true;
      if (e.down) {
        if (reached) {
          s.phase = KeyPhase::Fired;
          d.actions = {{ActionKind::Fire, 0}};
        }
      } else {
        s.phase = KeyPhase::Idle;
        d.actions = {reached ? HookAction{ActionKind::Fire, 0} : HookAction{ActionKind::Tap, s.key}};
      }
      return d;
    }
    case KeyPhase::Fired:
      if (!e.down) s.phase = KeyPhase::Idle;
      d.swallow = true;
      return d;
    case KeyPhase::Passing:
      // The chat has the key: a hold fires nothing.
      if (!e.down) {
        s.phase = KeyPhase::Idle;
        d.actions = {{ActionKind::Tap, s.key}};
      }
      d.swallow = true;
      return d;
    case KeyPhase::Typing:
      // K's downs passed to the program, so its release must pass too, or the
      // program is left with K held down.
      if (!e.down) s.phase = KeyPhase::Idle;
      return d;
  }
  return d;
}

Decision hook_release_ahead(HookShared& s, uint64_t now) {
  Decision d;
  d.swallow = true;
  std::lock_guard lock(s.mutex);
  if (s.phase == KeyPhase::Pressed && held(s, now) >= s.threshold_ms) {
    s.phase = KeyPhase::Fired;
    d.actions = {{ActionKind::Fire, 0}};
  } else if (s.phase == KeyPhase::Pressed || s.phase == KeyPhase::Passing) {
    s.phase = KeyPhase::Idle;
    d.actions = {{ActionKind::Tap, s.key}};
  }
  return d;
}

bool hook_timer_due(HookShared& s, uint64_t now) {
  if (!s.enabled.load() || s.paused.load()) return false;
  std::lock_guard lock(s.mutex);
  if (s.phase != KeyPhase::Pressed || held(s, now) < s.threshold_ms) return false;
  s.phase = KeyPhase::Fired;
  return true;
}

}  // namespace kavo::hotkey
