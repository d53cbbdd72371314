/*
 * Handles the commands that read, change and reset the settings. Both changing commands go through
 * change_to, which stops at the first failing step, so the managed state and the pages get only
 * settings that were saved. set_settings cleans the record and checks its chord before that, while
 * reset_everything starts from the defaults and goes on to the word list and the ledger.
 */
#include "settings/commands.h"

#include <fmt/format.h>

#include "host/accelerator.h"
#include "host/log.h"
#include "savings/store.h"
#include "settings/forms.h"
#include "settings/sanitize.h"
#include "settings/store.h"
#include "settings/summon_port.h"
#include "vocabulary/store.h"

namespace kavo::settings {
namespace {
// Re-applies the summon gesture when the keyboard code has plugged in.
tl::expected<void, std::string> apply_summon(host::AppHandle& app, const Settings& s) {
  auto port = app.state().get<SummonPort>();
  // Having no port, or a port without a function, counts as success, so settings can still be
  // changed and saved then.
  if (!port || !port->apply) return {};
  return port->apply(app, s, true);
}

// Apply, save, replace, announce: the common steps of a change.
tl::expected<void, std::string> change_to(host::AppHandle& app, SettingsState& state, const Settings& s) {
  // Applied first, so a gesture that is refused ends the change before anything is written.
  if (auto applied = apply_summon(app, s); !applied) return applied;
  if (auto saved = save_settings(app, s); !saved) return saved;
  state.replace(s);
  announce_settings(app, s);
  return {};
}
}  // namespace

std::optional<std::string> check_chord(const std::string& chord) {
  auto acc = host::parse_accelerator(chord);
  if (!acc) return fmt::format("'{}' is not a valid shortcut: {}", chord, acc.error());
  if (!acc->modifiers.any())
    return fmt::format("'{}' needs at least one modifier key (Ctrl, Alt, Shift or Cmd)", chord);
  return std::nullopt;
}

void announce_settings(host::AppHandle& app, const Settings& s) {
  if (auto sent = app.emit("settings:changed", to_ipc_json(s)); !sent)
    log::get("kavo::settings")->warn("could not announce new settings: {}", sent.error());
}

host::Answer get_settings(host::CommandContext& ctx) {
  auto state = ctx.state<SettingsState>("state");
  if (!state) return tl::unexpected(state.error());
  return host::ok(to_ipc_json((*state)->get()));
}

host::Answer set_settings(host::CommandContext& ctx, Settings settings) {
  auto state = ctx.state<SettingsState>("state");
  if (!state) return tl::unexpected(state.error());
  Settings s = sanitize_settings(std::move(settings));
  // Checks the sanitised chord whatever the mode is, so a bad chord is refused even when the mode
  // is LongpressK.
  if (auto refusal = check_chord(s.summon.chord)) return host::reject(*refusal);
  if (auto changed = change_to(ctx.app, **state, s); !changed) return host::reject(changed.error());
  // Answers the sanitised record, which may differ from the one the page sent.
  return host::ok(to_ipc_json(s));
}

host::Answer reset_everything(host::CommandContext& ctx) {
  auto state = ctx.state<SettingsState>("state");
  if (!state) return tl::unexpected(state.error());
  const Settings defaults;
  if (auto changed = change_to(ctx.app, **state, defaults); !changed) return host::reject(changed.error());
  // The settings are already reset and announced here; a failure in this step or the next rejects
  // the command but leaves the earlier steps done.
  if (auto saved = vocabulary::save_vocabulary(ctx.app, {}); !saved) return host::reject(saved.error());
  if (auto saved = savings::save_savings(ctx.app, savings::Savings{}); !saved) return host::reject(saved.error());
  log::get("kavo::settings")->info("settings, vocabulary and token savings were reset");
  return host::ok(to_ipc_json(defaults));
}

}  // namespace kavo::settings
