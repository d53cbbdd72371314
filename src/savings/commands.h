#pragma once
// The ledger's commands: the mascot page records each finished prompt.
#include <cstdint>

#include "host/command.h"

namespace kavo::savings {

host::Answer get_savings(host::CommandContext& ctx);
host::Answer savings_record(host::CommandContext& ctx, uint32_t tokens_in, uint32_t tokens_out);

}  // namespace kavo::savings
