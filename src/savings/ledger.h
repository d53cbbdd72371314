#pragma once
// The token-savings ledger: running totals since the last reset and the newest
// 2000 records, kept in savings.json under the key "savings".
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace kavo::savings {

inline constexpr size_t kMaxEntries = 2000;

struct SavingsEntry {
  uint64_t at = 0;  // milliseconds since 1970-01-01 UTC
  uint32_t tokens_in = 0;
  uint32_t tokens_out = 0;
  bool operator==(const SavingsEntry&) const = default;
};

struct Savings {
  uint64_t prompts = 0;
  uint64_t total_in = 0;
  uint64_t total_out = 0;
  uint64_t total_saved = 0;
  std::vector<SavingsEntry> entries;  // oldest first
  bool operator==(const Savings&) const = default;
};

// The stored value by the reading rules; nothing when it is unusable.
std::optional<Savings> read_savings(const nlohmann::json& value);
// The same, with the zero record for anything unusable.
Savings savings_from_stored(const nlohmann::json& value);
// Members sorted by name, as savings.json holds them.
nlohmann::json to_stored_json(const Savings& s);
// Members in declaration order, as the commands answer.
nlohmann::ordered_json to_ipc_json(const Savings& s);

// Milliseconds since 1970 of a wall-clock time, rounded down; 0 before 1970.
uint64_t millis_since_epoch(std::chrono::system_clock::time_point t);

// Adds one record: totals wrap at 2^64, the newest 2000 entries are kept.
void add_record(Savings& s, uint32_t tokens_in, uint32_t tokens_out, uint64_t at);

}  // namespace kavo::savings
