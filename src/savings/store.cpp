#include "savings/store.h"

#include <mutex>

#include "host/app.h"

namespace kavo::savings {

namespace {

// Records run off the main thread (a save waits for the disk); this keeps each
// read, change and save of the ledger whole.
std::mutex ledger_mutex;

tl::expected<void, std::string> save_locked(host::AppHandle& app, const Savings& s) {
  auto store = app.stores().open(kSavingsFile);
  if (!store) return tl::unexpected(store.error());
  if (auto old = (*store)->get(kSavingsKey); old && !read_savings(*old)) (*store)->mark_unreadable();
  // A record that fails to save stays in the store: the next save (or the
  // flush at exit) still counts it.
  (*store)->set(kSavingsKey, to_stored_json(s));
  return (*store)->save();
}

}  // namespace

Savings load_savings(host::AppHandle& app) {
  auto store = app.stores().open(kSavingsFile);
  if (!store) return {};
  auto value = (*store)->get(kSavingsKey);
  return value ? savings_from_stored(*value) : Savings{};
}

tl::expected<void, std::string> save_savings(host::AppHandle& app, const Savings& s) {
  std::lock_guard lock(ledger_mutex);
  return save_locked(app, s);
}

tl::expected<Savings, std::string> record_savings(host::AppHandle& app, uint32_t tokens_in, uint32_t tokens_out,
                                                  uint64_t at_ms) {
  std::lock_guard lock(ledger_mutex);
  Savings s = load_savings(app);
  add_record(s, tokens_in, tokens_out, at_ms);
  if (auto saved = save_locked(app, s); !saved) return tl::unexpected(saved.error());
  return s;
}

}  // namespace kavo::savings
