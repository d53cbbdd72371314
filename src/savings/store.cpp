#include "savings/store.h"

#include "host/app.h"

namespace kavo::savings {

Savings load_savings(host::AppHandle& app) {
  auto store = app.stores().open(kSavingsFile);
  if (!store) return {};
  auto value = (*store)->get(kSavingsKey);
  return value ? savings_from_stored(*value) : Savings{};
}

tl::expected<void, std::string> save_savings(host::AppHandle& app, const Savings& s) {
  auto store = app.stores().open(kSavingsFile);
  if (!store) return tl::unexpected(store.error());
  if (auto old = (*store)->get(kSavingsKey); old && !read_savings(*old)) (*store)->mark_unreadable();
  // A record that fails to save stays in the store: the next save (or the
  // flush at exit) still counts it.
  (*store)->set(kSavingsKey, to_stored_json(s));
  return (*store)->save();
}

}  // namespace kavo::savings
