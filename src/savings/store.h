#pragma once
// savings.json: the ledger under the key "savings".
#include <string>
#include <tl/expected.hpp>

#include "savings/ledger.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::savings {

inline constexpr const char* kSavingsFile = "savings.json";
inline constexpr const char* kSavingsKey = "savings";

// The stored ledger, or the zero record; never fails, never writes.
Savings load_savings(host::AppHandle& app);

// Writes exactly `s` at once; the error is the store's or the file system's description.
tl::expected<void, std::string> save_savings(host::AppHandle& app, const Savings& s);

// Adds one prompt's counts to the stored ledger and saves it, as one step that no
// other record or save of the ledger interleaves with; answers the saved ledger.
tl::expected<Savings, std::string> record_savings(host::AppHandle& app, uint32_t tokens_in, uint32_t tokens_out,
                                                  uint64_t at_ms);

}  // namespace kavo::savings
