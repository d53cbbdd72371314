#pragma once
// The window commands the pages call.
#include "host/command.h"

namespace kavo::windows {

host::Answer show_chat(host::CommandContext& ctx);
host::Answer focus_chat(host::CommandContext& ctx);
host::Answer hide_chat(host::CommandContext& ctx);
host::Answer show_context_menu(host::CommandContext& ctx);

}  // namespace kavo::windows
