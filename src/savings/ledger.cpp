/*
 * Converts the savings record between JSON and its struct and adds new records to it. Reading is
 * all or nothing: read_savings passes the entries through read_entry and the number readers, and
 * one bad value makes the whole record unusable, which savings_from_stored turns into zeros.
 * Writing goes through one template whose JSON type decides the member order. Nothing here takes a
 * lock, so a caller must keep its read, add and save together.
 */
#include "savings/ledger.h"

#include <array>
#include <optional>

namespace kavo::savings {
namespace {
using nlohmann::json;

std::optional<uint64_t> read_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A json value built from a signed integer keeps the signed type, so 5 can arrive either way; -1
  // and 5.0 are refused.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

std::optional<uint32_t> read_u32(const json& v) {
  auto n = read_u64(v);
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<SavingsEntry> read_entry(const json& v) {
  // Pointers into v, filled in the same order by both shapes: at, tokens_in, tokens_out.
  std::array<const json*, 3> m{};
  if (v.is_object()) {
    const char* names[] = {"at", "tokens_in", "tokens_out"};
    for (size_t i = 0; i < 3; ++i) {
      auto it = v.find(names[i]);
      if (it == v.end()) return std::nullopt;
      m[i] = &*it;
    }
  } else if (v.is_array() && v.size() == 3) {
    // Unlike the outer record, an entry has no optional members: an array needs exactly three
    // elements.
    for (size_t i = 0; i < 3; ++i) m[i] = &v[i];
  } else {
    return std::nullopt;
  }
  auto at = read_u64(*m[0]);
  auto in = read_u32(*m[1]);
  auto out = read_u32(*m[2]);
  if (!at || !in || !out) return std::nullopt;
  return SavingsEntry{*at, *in, *out};
}

}  // namespace

std::optional<Savings> read_savings(const json& v) {
  // prompts, total_in, total_out, total_saved, entries; null where absent.
  std::array<const json*, 5> m{};
  if (v.is_object()) {
    const char* names[] = {"prompts", "total_in", "total_out", "total_saved", "entries"};
    for (size_t i = 0; i < 5; ++i)
      if (auto it = v.find(names[i]); it != v.end()) m[i] = &*it;
  } else if (v.is_array() && v.size() <= 5) {
    for (size_t i = 0; i < v.size(); ++i) m[i] = &v[i];
  } else {
    return std::nullopt;
  }
  Savings s;
  uint64_t* totals[] = {&s.prompts, &s.total_in, &s.total_out, &s.total_saved};
  for (size_t i = 0; i < 4; ++i) {
    // An absent member keeps its zero; one that is present but null is not absent and makes the
    // record unusable.
    if (!m[i]) continue;
    auto n = read_u64(*m[i]);
    if (!n) return std::nullopt;
    *totals[i] = *n;
  }
  if (m[4]) {
    if (!m[4]->is_array()) return std::nullopt;
    s.entries.reserve(m[4]->size());
    for (const auto& e : *m[4]) {
      auto entry = read_entry(e);
      if (!entry) return std::nullopt;
      s.entries.push_back(*entry);
    }
  }
  return s;
}

namespace {
template <class Json>
Json entry_json(const SavingsEntry& e) {
  Json j = Json::object();
  j["at"] = e.at;
  j["tokens_in"] = e.tokens_in;
  j["tokens_out"] = e.tokens_out;
  return j;
}

template <class Json>
Json to_json(const Savings& s) {
  Json entries = Json::array();
  for (const auto& e : s.entries) entries.push_back(entry_json<Json>(e));
  Json j = Json::object();
  j["prompts"] = s.prompts;
  j["total_in"] = s.total_in;
  j["total_out"] = s.total_out;
  j["total_saved"] = s.total_saved;
  j["entries"] = std::move(entries);
  return j;
}
}  // namespace

Savings savings_from_stored(const json& value) { return read_savings(value).value_or(Savings{}); }

json to_stored_json(const Savings& s) { return to_json<json>(s); }

nlohmann::ordered_json to_ipc_json(const Savings& s) { return to_json<nlohmann::ordered_json>(s); }

uint64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // number.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void add_record(Savings& s, uint32_t tokens_in, uint32_t tokens_out, uint64_t at) {
  // Unsigned additions wrap at 2^64 by definition.
  s.prompts += 1;
  s.total_in += tokens_in;
  s.total_out += tokens_out;
  // Compared before subtracting, since the unsigned difference would wrap: 100 in and 30 out save
  // 70, 30 in and 100 out save 0.
  s.total_saved += tokens_in > tokens_out ? tokens_in - tokens_out : 0;
  s.entries.push_back({at, tokens_in, tokens_out});
  // Cuts from the oldest end: of 2001 entries the first goes, and a longer stored list shrinks to
  // 2000 at its next record. The totals still count the dropped entries.
  if (s.entries.size() > kMaxEntries)
    s.entries.erase(s.entries.begin(), s.entries.end() - static_cast<std::ptrdiff_t>(kMaxEntries));
}

}  // namespace kavo::savings
