/*
 * Answers the pages' requests about the summon shortcut and the hold key. The notice and capture
 * commands hold the apply lock until they return, so they do not overlap other work done under it.
 * Pausing goes straight to the hook's shared record.
 */
#include "hotkey/commands.h"

#include "host/log.h"
#include "hotkey/hook_driver.h"
#include "hotkey/notice.h"
#include "hotkey/shortcuts.h"
#include "hotkey/summon.h"

namespace kavo::hotkey {

namespace {

tl::expected<void, std::string> unregister_all(host::AppHandle& app) {
  auto shortcuts = app.state().get<GlobalShortcuts>();
  // With no shortcut facility registered there is nothing to remove, which counts as success.
  return shortcuts ? shortcuts->unregister_all() : tl::expected<void, std::string>();
}

}  // namespace

host::Answer get_notice(host::CommandContext& ctx) {
  auto launched = summon_apply_lock(ctx.app);  // the launch apply's notice is in place
  auto state = ctx.state<NoticeState>("notice");
  if (!state) return tl::unexpected(state.error());
  auto notice = (*state)->get();
  // Having no notice is a normal answer, JSON null; only missing state is an error.
  return host::ok(notice ? to_json(*notice) : host::json(nullptr));
}

host::Answer summon_capture_start(host::CommandContext& ctx) {
  auto lock = summon_apply_lock(ctx.app);
  if (auto r = unregister_all(ctx.app); !r) return host::reject(r.error());
  return host::ok();
}

host::Answer summon_capture_end(host::CommandContext& ctx) {
  auto lock = summon_apply_lock(ctx.app);
  auto chord = registered_chord();
  // Clearing again first means the old chord is registered without leftovers from the capture.
  if (auto r = unregister_all(ctx.app); !r) return host::reject(r.error());
  if (chord) {
    if (auto r = register_chord(ctx.app, *chord); !r) return host::reject(r.error());
  }
  return host::ok();
}

host::Answer summon_set_paused(host::CommandContext& ctx, bool paused) {
  auto hook = ctx.app.state().get<HookState>();
  if (!hook) return host::ok();
  hook->shared->set_paused(paused);
  kavo::log::get("kavo::hotkey")->info("hold-K {}", paused ? "paused for Settings" : "resumed");
  return host::ok();
}

host::Answer take_launch_summon(host::CommandContext& ctx) {
  return host::ok(take_launch_summon_for(ctx.app, ctx.call.window));
}

}  // namespace kavo::hotkey
