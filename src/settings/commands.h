#pragma once
// The settings commands: read, change and fully reset the settings.
#include "host/command.h"
#include "settings/parse.h"
#include "settings/settings.h"

namespace kavo::settings {

host::Answer get_settings(host::CommandContext& ctx);
// Sanitises, checks the chord, re-applies the summon gesture, saves, replaces
// the managed record and announces it.
host::Answer set_settings(host::CommandContext& ctx, Settings settings);
// The same with the default record; then empties the word list and zeroes the ledger.
host::Answer reset_everything(host::CommandContext& ctx);

// Sends `settings:changed` with the record to every page; a failure is only logged.
void announce_settings(host::AppHandle& app, const Settings& s);

// The chord check of a change: the rejection sentence, or nothing when the
// chord reads and has a modifier.
std::optional<std::string> check_chord(const std::string& chord);

}  // namespace kavo::settings
