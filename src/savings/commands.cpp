/*
 * Answers the ledger commands: one returns the stored record, the other adds a prompt stamped with
 * the current time and returns the saved result, or rejects with the error text.
 */
#include "savings/commands.h"

#include "savings/store.h"

namespace kavo::savings {

host::Answer get_savings(host::CommandContext& ctx) { return host::ok(to_ipc_json(load_savings(ctx.app))); }

host::Answer savings_record(host::CommandContext& ctx, uint32_t tokens_in, uint32_t tokens_out) {
  auto s = record_savings(ctx.app, tokens_in, tokens_out, millis_since_epoch(std::chrono::system_clock::now()));
  if (!s) return host::reject(s.error());
  return host::ok(to_ipc_json(*s));
}

}  // namespace kavo::savings
