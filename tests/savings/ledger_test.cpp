/*
 * Pins down the savings record as plain values, without files or an app. Stored JSON is turned
 * into a Savings by savings_from_stored, add_record changes it in place, and two writers turn it
 * back into JSON, one for callers and one for storage. Reading is all or nothing, so a single bad
 * member gives the zero record. The entry cap is applied when a record is added, not when the
 * ledger is read.
 */
#include "savings/ledger.h"

#include <gtest/gtest.h>

using namespace kavo::savings;
using nlohmann::json;

namespace {
// Arguments follow the member order of Savings: prompts, in, out, saved, then the entries.
Savings ledger(uint64_t prompts, uint64_t in, uint64_t out, uint64_t saved, std::vector<SavingsEntry> entries = {}) {
  return Savings{prompts, in, out, saved, std::move(entries)};
}
}  // namespace

TEST(SavingsLedger, ReadingRules) {
  struct Case {
    const char* stored;
    Savings expect;
  };
  const Savings zero;
  // Objects and arrays are both accepted, and absent trailing or named members read as 0. Unknown
  // object members are ignored, but an array with one element too many is refused. Numbers must be
  // unsigned integers: 1.0 and 1e3 parse as floating point, and so does 18446744073709551616, one
  // past the 64-bit maximum. Token counts stop at 32 bits, so 4294967295 passes and 4294967296
  // does not.
  const std::vector<Case> cases = {
      {R"({"prompts":2,"total_in":10,"total_out":4,"total_saved":6,"entries":[{"at":5,"tokens_in":7,"tokens_out":3,"x":1}]})",
       ledger(2, 10, 4, 6, {{5, 7, 3}})},
      {R"({"entries":[[1,2,3]],"total_saved":1,"other":"x"})", ledger(0, 0, 0, 1, {{1, 2, 3}})},
      {R"({"prompts":3,"total_in":9})", ledger(3, 9, 0, 0)},
      {R"({"total_in":9,"entries":[]})", ledger(0, 9, 0, 0)},
      {R"({"prompts":18446744073709551615})", ledger(UINT64_MAX, 0, 0, 0)},
      {R"({"entries":[{"at":18446744073709551615,"tokens_in":4294967295,"tokens_out":0}]})",
       ledger(0, 0, 0, 0, {{UINT64_MAX, UINT32_MAX, 0}})},
      {R"([1,2,3,4,[[9,8,7]]])", ledger(1, 2, 3, 4, {{9, 8, 7}})},
      {R"([1,2])", ledger(1, 2, 0, 0)},
      {R"({})", zero},
      // Unusable values read as the zero record.
      {R"([1,2,3,4,[],5])", zero},
      {R"({"prompts":-1})", zero},
      {R"({"prompts":1.0})", zero},
      {R"({"prompts":1e3})", zero},
      {R"({"prompts":"1"})", zero},
      {R"({"prompts":18446744073709551616})", zero},
      {R"({"prompts":null})", zero},
      {R"({"prompts":1,"entries":{}})", zero},
      {R"({"prompts":1,"entries":[{"tokens_in":1,"tokens_out":1}]})", zero},
      {R"({"prompts":1,"entries":[{"at":1,"tokens_in":4294967296,"tokens_out":1}]})", zero},
      {R"({"prompts":1,"entries":[{"at":-1,"tokens_in":1,"tokens_out":1}]})", zero},
      {R"({"prompts":1,"entries":[[1,2]]})", zero},
      {R"({"prompts":1,"entries":[[1,2,3,4]]})", zero},
      {R"({"prompts":1,"entries":[5]})", zero},
      {R"("savings")", zero},
      {"null", zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(savings_from_stored(json::parse(c.stored)), c.expect);
  }
}

TEST(SavingsLedger, ManyStoredEntriesAreReadWhole) {
  json entries = json::array();
  for (int i = 0; i < 2500; ++i) entries.push_back({{"at", i}, {"tokens_in", 1}, {"tokens_out", 0}});
  auto s = savings_from_stored({{"entries", entries}});
  ASSERT_EQ(s.entries.size(), 2500u);
  // 2500 stored plus 1 new is 2501, so the oldest 501 (at 0 to 500) are dropped in this one call,
  // not just one.
  add_record(s, 5, 1, 99999);
  ASSERT_EQ(s.entries.size(), 2000u);
  EXPECT_EQ(s.entries.front().at, 501u);  // the last 1999 stored ones, then the new one
  EXPECT_EQ(s.entries.back(), (SavingsEntry{99999, 5, 1}));
}

TEST(SavingsLedger, AddRecord) {
  Savings s;
  add_record(s, 100, 30, 7);
  EXPECT_EQ(s, ledger(1, 100, 30, 70, {{7, 100, 30}}));
  add_record(s, 10, 10, 8);  // nothing saved
  add_record(s, 10, 50, 9);  // nothing saved, never negative
  // Saved is in minus out, floored at 0 for each record: 70 + 0 + 0. Taking it from the totals
  // would give 120 - 90 = 30.
  EXPECT_EQ(s, ledger(3, 120, 90, 70, {{7, 100, 30}, {8, 10, 10}, {9, 10, 50}}));

  Savings full;
  // Fills the ledger exactly to the cap with times from 0, so the next record pushes out the one
  // at 0.
  for (uint64_t i = 0; i < kMaxEntries; ++i) add_record(full, 2, 1, i);
  add_record(full, 2, 1, 5000);
  EXPECT_EQ(full.entries.size(), kMaxEntries);
  EXPECT_EQ(full.entries.front().at, 1u);
  EXPECT_EQ(full.entries.back().at, 5000u);
  EXPECT_EQ(full.prompts, kMaxEntries + 1);  // the dropped record still counts
  EXPECT_EQ(full.total_saved, kMaxEntries + 1);
}

TEST(SavingsLedger, TotalsWrapAround) {
  // Unsigned sums wrap modulo 2^64: MAX + 1 is 0, (MAX - 5) + 10 is 4, MAX + 3 is 2, and (MAX - 1)
  // + 7 saved is 5.
  Savings s = ledger(UINT64_MAX, UINT64_MAX - 5, UINT64_MAX, UINT64_MAX - 1);
  add_record(s, 10, 3, 1);
  EXPECT_EQ(s.prompts, 0u);
  EXPECT_EQ(s.total_in, 4u);
  EXPECT_EQ(s.total_out, 2u);
  EXPECT_EQ(s.total_saved, 5u);
}

TEST(SavingsLedger, ClockToMillis) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(millis_since_epoch(epoch), 0u);
  // Times before the epoch give 0; a plain cast to unsigned would turn them into huge values.
  EXPECT_EQ(millis_since_epoch(epoch - seconds(5)), 0u);
  EXPECT_EQ(millis_since_epoch(epoch - microseconds(300)), 0u);
  // Part milliseconds are cut off, not rounded: 1999 microseconds is 1.
  EXPECT_EQ(millis_since_epoch(epoch + microseconds(1999)), 1u);
  EXPECT_EQ(millis_since_epoch(epoch + seconds(1700000000) + microseconds(123456)), 1700000000123u);
}

TEST(SavingsLedger, Forms) {
  // The same values in two orders: the caller's form keeps the declared order, while the stored
  // form sorts its members by name.
  Savings s = ledger(1, 100, 30, 70, {{7, 100, 30}});
  EXPECT_EQ(
      to_ipc_json(s).dump(),
      R"({"prompts":1,"total_in":100,"total_out":30,"total_saved":70,"entries":[{"at":7,"tokens_in":100,"tokens_out":30}]})");
  EXPECT_EQ(
      to_stored_json(s).dump(),
      R"({"entries":[{"at":7,"tokens_in":100,"tokens_out":30}],"prompts":1,"total_in":100,"total_out":30,"total_saved":70})");
  EXPECT_EQ(savings_from_stored(to_stored_json(s)), s);
}
