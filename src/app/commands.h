#pragma once
// The shell's own command.
#include "host/command.h"

namespace kavo::app {

// Ends the event loop with code 0; answers null at once.
host::Answer quit_app(host::CommandContext& ctx);

}  // namespace kavo::app
