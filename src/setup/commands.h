#pragma once
// The setup wizard's native questions: its stored state, the simulated-backend
// switch, and the permission probes (fixed answers on this platform).
#include "host/command.h"

namespace kavo::setup {

host::Answer get_setup_state(host::CommandContext& ctx);
host::Answer save_setup_state(host::CommandContext& ctx, host::json state);
host::Answer setup_mock_enabled(host::CommandContext& ctx);
host::Answer hotkey_permission_status(host::CommandContext& ctx);
host::Answer hotkey_request_permission(host::CommandContext& ctx);
host::Answer mic_permission_status(host::CommandContext& ctx);
host::Answer mic_request_permission(host::CommandContext& ctx);
host::Answer open_permission_settings(host::CommandContext& ctx);

}  // namespace kavo::setup
