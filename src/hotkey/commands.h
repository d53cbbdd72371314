#pragma once
// The summon commands of the pages.
#include "host/command.h"

namespace kavo::hotkey {

// The stored notice as {"message", "action"}, or null; not cleared.
host::Answer get_notice(host::CommandContext& ctx);
// Unregisters every global shortcut while the settings page records a chord.
host::Answer summon_capture_start(host::CommandContext& ctx);
// Registers again the chord that was registered before the capture, if any.
host::Answer summon_capture_end(host::CommandContext& ctx);
// Pauses or resumes Hold-K while the settings screen is open.
host::Answer summon_set_paused(host::CommandContext& ctx, bool paused);
// True once after a start with "--summon" or a summon that came before the
// mascot page listened; from the mascot page it marks the page as listening.
host::Answer take_launch_summon(host::CommandContext& ctx);

}  // namespace kavo::hotkey
