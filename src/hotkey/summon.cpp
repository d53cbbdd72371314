#include "hotkey/summon.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "host/log.h"
#include "hotkey/chord.h"
#include "hotkey/chord_display.h"
#include "hotkey/hook_driver.h"
#include "hotkey/launch.h"
#include "hotkey/notice.h"
#include "hotkey/shortcuts.h"
#include "hotkey/wayland.h"
#include "hotkey/x11_hook.h"
#include "hotkey/x11_shortcuts.h"
#include "settings/summon_port.h"

namespace kavo::hotkey {

namespace {

constexpr int kLaunchAttempts = 7;
constexpr auto kLaunchRetryWait = std::chrono::milliseconds(150);

// Changes of the summon gesture, one at a time; `launch_pending` from the moment the
// launch apply is queued until it ends.
struct SummonApplies {
  std::mutex mutex;
  std::condition_variable cv;
  bool launch_pending = false;
};

// The chord sync_summon_chord registered last; taken alone, never with another lock.
struct RegisteredChord {
  std::mutex mutex;
  std::optional<std::string> chord;
};
RegisteredChord REGISTERED_CHORD;

std::shared_ptr<GlobalShortcuts> shortcuts_of(host::AppHandle& app) { return app.state().get<GlobalShortcuts>(); }

Result unregister_all(host::AppHandle& app) {
  auto shortcuts = shortcuts_of(app);
  if (!shortcuts) return {};  // no facility: nothing can be registered
  return shortcuts->unregister_all();
}

void on_summon_chord(host::AppHandle& app, ShortcutState state) {
  if (state != ShortcutState::Pressed) return;
  kavo::log::get("kavo::hotkey::chord")->info("summon fired (chord)");
  summon_mascot(app);
}

void on_hook_summon(host::AppHandle& app) { summon_mascot(app); }

HookDriver& driver_of(HookState& state) { return state.driver ? *state.driver : process_hook_driver(); }

// apply_summon; `check_key` false leaves K to the hook's thread, which grabs it
// as soon as it is free.
Result apply_gesture(host::AppHandle& app, const settings::Settings& s, bool check_key) {
  auto hook = app.state().get<HookState>();
  if (!hook) return tl::unexpected(std::string("the keyboard hook is not set up"));
  if (s.summon.mode == settings::SummonMode::Chord) {
    if (auto r = sync_summon_chord(app, s); !r) return r;
    hook->shared->disable();
  } else {
    kavo::log::get("kavo::hotkey")->info("keyboard permissions: accessibility={}, input monitoring={}", true, true);
    auto* handle = &app;
    if (auto r = start_hook(
            *hook, [handle] { on_hook_summon(*handle); }, driver_of(*hook));
        !r)
      return r;
    if (check_key)
      if (auto r = driver_of(*hook).check_key(); !r) return r;
    hook->shared->set_threshold(s.summon.threshold_ms);
    if (auto r = sync_summon_chord(app, s); !r) return r;
    hook->shared->enable();
  }
  clear_notice(app);
  return {};
}

// Up to `attempts` tries, 150 ms apart, while the failure is one that may pass.
Result with_retries(int attempts, const std::function<Result()>& fn,
                    const std::function<bool(const std::string&)>& may_pass = nullptr) {
  Result r = fn();
  for (int i = 1; i < attempts && !r && (!may_pass || may_pass(r.error())); ++i) {
    std::this_thread::sleep_for(kLaunchRetryWait);
    r = fn();
  }
  return r;
}

// Hold-K could not be had: the chord of the settings takes its place. Answers
// the notice when the chord works.
std::optional<std::string> fall_back_to_chord(host::AppHandle& app, const settings::Settings& s,
                                              const std::string& error) {
  auto log = kavo::log::get("kavo::hotkey");
  log->warn("long-press hook unavailable ({}); using the chord fallback", error);
  settings::Settings fallback = s;
  fallback.summon.mode = settings::SummonMode::Chord;
  Result f = with_retries(kLaunchAttempts, [&] { return sync_summon_chord(app, fallback); });
  if (!f) {
    log->warn("chord fallback could not be registered: {}", f.error());
    return std::nullopt;
  }
  return fmt::format("Hold-K is unavailable. Using {} instead.", chord_display(s.summon.chord));
}

// Hold-K at launch. K held down right now is not another program's for good:
// the user's press, or the resident listener that opened this app, has it only
// until the press ends, and the hook's thread takes it then.
Result apply_hold_k_at_launch(host::AppHandle& app, const settings::Settings& s) {
  Result r = apply_gesture(app, s, true);
  if (r || r.error() != kKeyHeldError) return r;
  kavo::log::get("kavo::hotkey")->info("the K key is held down; Hold-K takes it once it is let go");
  return apply_gesture(app, s, false);
}

// The chord could not be had: Hold-K takes its place. Answers the notice when
// the hook works.
std::optional<std::string> fall_back_to_hold_k(host::AppHandle& app, const settings::Settings& s,
                                               const std::string& error) {
  auto log = kavo::log::get("kavo::hotkey");
  log->warn("summon chord unavailable ({}); using the Hold-K fallback", error);
  settings::Settings fallback = s;
  fallback.summon.mode = settings::SummonMode::LongpressK;
  if (Result h = apply_hold_k_at_launch(app, fallback); !h) {
    log->warn("Hold-K fallback unavailable: {}", h.error());
    return std::nullopt;
  }
  return fmt::format("{} is unavailable. Using Hold-K instead.", chord_display(s.summon.chord));
}

// Neither gesture works: say so, and what the user can do instead.
std::string nothing_works(const settings::Settings& s) {
  if (wayland_session())
    return fmt::format(
        "Kavo cannot see the keyboard in a Wayland session, so neither Hold-K nor {} works. Click the mascot to "
        "open Kavo, or sign in to an X11 session.",
        chord_display(s.summon.chord));
  return fmt::format(
      "Neither Hold-K nor {} can be used. Click the mascot to open Kavo, or choose another shortcut in Settings.",
      chord_display(s.summon.chord));
}

// Apply with retries; when that fails, the other gesture and a notice that says
// which gesture works, if any.
void apply_with_fallback(host::AppHandle& app, const settings::Settings& s) {
  bool chord_mode = s.summon.mode == settings::SummonMode::Chord;
  // The resident listener lets go of the chord or of K a moment after this app
  // took the running lock, so those refusals are tried again.
  Result r = with_retries(
      kLaunchAttempts, [&] { return chord_mode ? apply_summon(app, s, false) : apply_hold_k_at_launch(app, s); },
      [&](const std::string& error) { return chord_mode || error == kKeyTakenError; });
  if (r) return;
  std::optional<std::string> works =
      chord_mode ? fall_back_to_hold_k(app, s, r.error()) : fall_back_to_chord(app, s, r.error());
  if (auto notices = app.state().get<NoticeState>())
    notices->put(Notice{works.value_or(nothing_works(s)), std::nullopt});
}

}  // namespace

void summon_mascot(host::AppHandle& app) {
  auto gate = app.state().get<MascotListening>();
  {
    // Kept under the gate's lock, so that the page's take cannot come between.
    std::unique_lock<std::mutex> lock;
    if (gate) lock = std::unique_lock(gate->mutex);
    if (!gate || !gate->listening) {
      LAUNCH_SUMMON = true;
      kavo::log::get("kavo::hotkey")->info("summon kept until the mascot page listens");
      return;
    }
  }
  (void)emit_to_mascot(app, "hotkey:summon");
}

bool take_launch_summon_for(host::AppHandle& app, std::string_view window) {
  auto gate = app.state().get<MascotListening>();
  if (!gate || window != "mascot") return LAUNCH_SUMMON.exchange(false);
  std::lock_guard lock(gate->mutex);
  gate->listening = true;
  // Sent under the lock, so that an event that comes meanwhile goes after them.
  for (const auto& event : std::exchange(gate->waiting, {})) (void)app.emit_to("mascot", event, nullptr);
  return LAUNCH_SUMMON.exchange(false);
}

std::optional<std::string> registered_chord() {
  auto& rc = REGISTERED_CHORD;
  std::lock_guard lock(rc.mutex);
  return rc.chord;
}

tl::expected<void, std::string> emit_to_mascot(host::AppHandle& app, std::string_view event) {
  if (auto gate = app.state().get<MascotListening>()) {
    std::lock_guard lock(gate->mutex);
    if (!gate->listening) {
      gate->waiting.emplace_back(event);
      kavo::log::get("kavo::hotkey")->info("{} kept until the mascot page listens", event);
      return {};
    }
  }
  return app.emit_to("mascot", event, nullptr);
}

void clear_notice(host::AppHandle& app) {
  auto notices = app.state().get<NoticeState>();
  if (!notices) return;
  if (notices->take()) (void)app.emit_to("chat", "app:notice", nullptr);
}

void on_second_instance(host::AppHandle& app) {
  kavo::log::get("kavo")->info("a second Kavo was started; bringing the first one forward");
  summon_mascot(app);
}

// Its errors reach the settings screen, so they name the chord as its key cap does.
Result register_chord(host::AppHandle& app, std::string_view chord) {
  auto shortcut = parse_shortcut(chord);
  if (!shortcut)
    return tl::unexpected(fmt::format("invalid shortcut '{}': {}", chord_display(chord), shortcut.error()));
  auto shortcuts = shortcuts_of(app);
  if (!shortcuts)
    return tl::unexpected(
        fmt::format("could not register '{}': global shortcuts are not available", chord_display(chord)));
  auto* handle = &app;
  auto r = shortcuts->register_shortcut(*shortcut, [handle](ShortcutState s) { on_summon_chord(*handle, s); });
  if (!r) return tl::unexpected(fmt::format("could not register '{}': {}", chord_display(chord), r.error()));
  kavo::log::get("kavo::hotkey::chord")->info("summon chord registered");
  return {};
}

Result sync_summon_chord(host::AppHandle& app, const settings::Settings& s) {
  if (auto r = unregister_all(app); !r) return r;
  auto& rc = REGISTERED_CHORD;
  {
    std::lock_guard lock(rc.mutex);
    rc.chord.reset();
  }
  if (s.summon.mode != settings::SummonMode::Chord) return {};
  if (auto r = register_chord(app, s.summon.chord); !r) return r;
  std::lock_guard lock(rc.mutex);
  rc.chord = s.summon.chord;
  return {};
}

Result apply_summon(host::AppHandle& app, const settings::Settings& s, bool /*force*/) {
  return apply_gesture(app, s, true);
}

std::unique_lock<std::mutex> summon_apply_lock(host::AppHandle& app) {
  auto applies = app.state().get<SummonApplies>();
  if (!applies) return {};
  std::unique_lock lock(applies->mutex);
  applies->cv.wait(lock, [&] { return !applies->launch_pending; });
  return lock;
}

void begin_summon_at_launch(host::AppHandle& app, const settings::Settings& s) {
  if (auto applies = app.state().get<SummonApplies>()) {
    std::lock_guard lock(applies->mutex);
    applies->launch_pending = true;
  }
  auto* handle = &app;
  app.tasks().spawn([handle, s] { apply_summon_at_launch(*handle, s); });
}

void apply_summon_at_launch(host::AppHandle& app, const settings::Settings& s) {
  auto applies = app.state().get<SummonApplies>();
  std::unique_lock<std::mutex> lock;
  if (applies) lock = std::unique_lock(applies->mutex);
  apply_with_fallback(app, s);
  if (applies) {
    applies->launch_pending = false;
    applies->cv.notify_all();
  }
}

void manage_summon_state(host::AppHandle& app) {
  app.state().manage(std::make_shared<HookState>());
  app.state().manage(std::make_shared<NoticeState>());
  app.state().manage(std::make_shared<MascotListening>());
  app.state().manage(std::make_shared<SummonApplies>());
  auto port = std::make_shared<settings::SummonPort>();
  port->apply = [](host::AppHandle& a, const settings::Settings& s, bool force) {
    auto lock = summon_apply_lock(a);
    return apply_summon(a, s, force);
  };
  app.state().manage(port);
}

void manage_global_shortcuts(host::AppHandle& app) {
  auto* handle = &app;
  std::shared_ptr<GlobalShortcuts> shortcuts =
      std::make_shared<X11Shortcuts>([handle](std::function<void()> fn) { handle->post(std::move(fn)); });
  app.state().manage(shortcuts);
}

}  // namespace kavo::hotkey
