#pragma once
// Speech recognition commands; all run as tasks on the blocking pool.
#include "host/command.h"

namespace kavo::stt {

host::Answer stt_start(host::CommandContext& ctx);
host::Answer stt_stop(host::CommandContext& ctx);
host::Answer final_pass_run(host::CommandContext& ctx);

}  // namespace kavo::stt
