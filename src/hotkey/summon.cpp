#include "hotkey/summon.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "host/log.h"
#include "hotkey/chord.h"
#include "hotkey/hook_driver.h"
#include "hotkey/notice.h"
#include "hotkey/shortcuts.h"
#include "hotkey/x11_hook.h"
#include "hotkey/x11_shortcuts.h"
#include "settings/summon_port.h"

namespace kavo::hotkey {

namespace {

constexpr int kLaunchAttempts = 7;
constexpr auto kLaunchRetryWait = std::chrono::milliseconds(150);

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
  (void)emit_to_mascot(app, "hotkey:summon");
}

void on_hook_summon(host::AppHandle& app) { (void)emit_to_mascot(app, "hotkey:summon"); }

HookDriver& driver_of(HookState& state) { return state.driver ? *state.driver : process_hook_driver(); }

Result with_retries(int attempts, const std::function<Result()>& fn) {
  Result r = fn();
  for (int i = 1; i < attempts && !r; ++i) {
    std::this_thread::sleep_for(kLaunchRetryWait);
    r = fn();
  }
  return r;
}

}  // namespace

std::optional<std::string> registered_chord() {
  auto& rc = REGISTERED_CHORD;
  std::lock_guard lock(rc.mutex);
  return rc.chord;
}

tl::expected<void, std::string> emit_to_mascot(host::AppHandle& app, std::string_view event) {
  return app.emit_to("mascot", event, nullptr);
}

void clear_notice(host::AppHandle& app) {
  auto notices = app.state().get<NoticeState>();
  if (!notices) return;
  if (notices->take()) (void)app.emit_to("chat", "app:notice", nullptr);
}

void on_second_instance(host::AppHandle& app) {
  kavo::log::get("kavo")->info("a second Kavo was started; bringing the first one forward");
  (void)emit_to_mascot(app, "hotkey:summon");
}

Result register_chord(host::AppHandle& app, std::string_view chord) {
  auto shortcut = parse_shortcut(chord);
  if (!shortcut) return tl::unexpected(fmt::format("invalid shortcut '{}': {}", chord, shortcut.error()));
  auto shortcuts = shortcuts_of(app);
  if (!shortcuts)
    return tl::unexpected(fmt::format("could not register '{}': global shortcuts are not available", chord));
  auto* handle = &app;
  auto r = shortcuts->register_shortcut(*shortcut, [handle](ShortcutState s) { on_summon_chord(*handle, s); });
  if (!r) return tl::unexpected(fmt::format("could not register '{}': {}", chord, r.error()));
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
    hook->shared->set_threshold(s.summon.threshold_ms);
    if (auto r = sync_summon_chord(app, s); !r) return r;
    hook->shared->enable();
  }
  clear_notice(app);
  return {};
}

void apply_summon_at_launch(host::AppHandle& app, const settings::Settings& s) {
  int attempts = s.summon.mode == settings::SummonMode::Chord ? kLaunchAttempts : 1;
  Result r = with_retries(attempts, [&] { return apply_summon(app, s, false); });
  if (r) return;
  kavo::log::get("kavo::hotkey")->warn("long-press hook unavailable ({}); using the chord fallback", r.error());

  settings::Settings fallback = s;
  fallback.summon.mode = settings::SummonMode::Chord;
  Result f = with_retries(kLaunchAttempts, [&] { return sync_summon_chord(app, fallback); });
  if (!f) kavo::log::get("kavo::hotkey")->warn("chord fallback could not be registered: {}", f.error());

  if (auto notices = app.state().get<NoticeState>())
    notices->put(Notice{fmt::format("Hold-K is unavailable. Using {} instead.", s.summon.chord), std::nullopt});
}

void manage_summon_state(host::AppHandle& app) {
  app.state().manage(std::make_shared<HookState>());
  app.state().manage(std::make_shared<NoticeState>());
  auto port = std::make_shared<settings::SummonPort>();
  port->apply = [](host::AppHandle& a, const settings::Settings& s, bool force) { return apply_summon(a, s, force); };
  app.state().manage(port);
}

void manage_global_shortcuts(host::AppHandle& app) {
  auto* handle = &app;
  std::shared_ptr<GlobalShortcuts> shortcuts =
      std::make_shared<X11Shortcuts>([handle](std::function<void()> fn) { handle->post(std::move(fn)); });
  app.state().manage(shortcuts);
}

}  // namespace kavo::hotkey
