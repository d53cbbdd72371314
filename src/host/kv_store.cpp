/*
 * Holds each store as a JSON object in memory and brings it to disk by several routes: set() hands
 * the store to a background scheduler, set_and_save() and save() write on the caller's thread, and
 * save_pending() writes what is still unsaved. All of them end in write_locked(), which runs with
 * the store's mutex held. Two generation counters tell whether memory is ahead of the file, so a
 * scheduled write that finds them equal does nothing.
 */
#include "host/kv_store.h"

#include <fmt/format.h>

#include <condition_variable>
#include <thread>
#include <vector>

#include "host/json_reader.h"
#include "host/log.h"
#include "platform/atomic_file.h"
#include "platform/kept_copy.h"

namespace kavo::host {
namespace fs = std::filesystem;
using json = nlohmann::json;

// One background thread runs every deferred write at its deadline.
class StoreScheduler {
 public:
  static StoreScheduler& instance() {
    static auto* s = new StoreScheduler();  // lives until the process ends
    return *s;
  }
  void schedule(const std::shared_ptr<Store>& store) {
    std::lock_guard lock(mutex_);
    // A store has one entry, so another change replaces its deadline: set() at 0 ms and again at
    // 60 ms gives a single write at about 160 ms.
    due_[store.get()] = {std::chrono::steady_clock::now() + Store::kSaveDelay, store};
    cv_.notify_one();
  }

 private:
  StoreScheduler() {
    std::thread([this] { loop(); }).detach();
  }
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = due_.begin();
      for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second.first < next->second.first) next = it;
      if (std::chrono::steady_clock::now() < next->second.first) {
        // A notify can end this wait early; looping back picks the earliest deadline again, since
        // entries may have been added or moved.
        cv_.wait_until(lock, next->second.first);
        continue;
      }
      std::weak_ptr<Store> store = next->second.second;
      due_.erase(next);
      // The save takes the store's mutex and writes a file, so the scheduler's lock is released
      // first; otherwise every set() would wait for the disk.
      lock.unlock();
      if (auto s = store.lock()) s->deferred_save();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Store*, std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Store>>> due_;
};

std::shared_ptr<Store> Store::open_file(const fs::path& path, size_t max_bytes) {
  std::shared_ptr<Store> store(new Store(path));
  platform::remove_stale_temps(path);
  auto text = platform::read_user_file(path, max_bytes);
  // Said when it is read, so that a run that never saves leaves a trace of it.
  if (!text) log::get("kavo::store")->warn("{} could not be read: {}", path.string(), text.error().reason);
  // A read that succeeds without any text leaves an empty store and no mark, as there is nothing
  // to keep a copy of.
  if (text && !*text) return store;
  auto parsed = text ? parse_document(**text, max_bytes) : std::nullopt;
  if (parsed)
    store->data_ = std::move(*parsed);
  else
    store->keep_first_ = true;
  return store;
}

std::optional<nlohmann::json> Store::parse_document(std::string_view text, size_t max_bytes) {
  auto parsed = read_json(text, {max_bytes});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// Invalid UTF-8 in a string is written as the replacement character; the default handler would
// throw and the save would be lost.
std::string Store::serialize(const json& object) { return object.dump(2, ' ', false, json::error_handler_t::replace); }

std::optional<json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    ++generation_;
  }
  // Scheduled after the store's lock is released, so the two mutexes are not held together here.
  StoreScheduler::instance().schedule(shared_from_this());
}

void Store::mark_unreadable() {
  std::lock_guard lock(mutex_);
  // Once this run has written the file, its content is the store's own and needs no copy.
  if (!written_) keep_first_ = true;
}

tl::expected<void, std::string> Store::write_locked(const json& data) {
  if (keep_first_) {
    auto kept = platform::keep_unreadable_copy(path_);
    // Without the copy nothing is written, and keep_first_ stays set, so the next save tries the
    // copy again.
    if (!kept) return tl::unexpected(fmt::format("could not keep a copy of {}: {}", path_.string(), kept.error()));
    if (*kept)
      log::get("kavo::store")
          ->warn("{} could not be read; it is kept as {} before being replaced", path_.string(), (*kept)->string());
    keep_first_ = false;
  }
  auto written = platform::write_file_atomic(path_, serialize(data));
  if (written) written_ = true;
  return written;
}

tl::expected<void, std::string> Store::set_and_save(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  // The change is made on a copy, which replaces data_ only after the write succeeded. The copy
  // also carries earlier unsaved set() changes to the file.
  json next = data_;
  next[key] = std::move(value);
  if (auto written = write_locked(next); !written) return written;
  data_ = std::move(next);
  // Both counters meet: with generation 5 and saved 4, both become 6, and the pending deferred
  // write finds nothing to do.
  saved_generation_ = ++generation_;
  return {};
}

tl::expected<void, std::string> Store::save() {
  std::lock_guard lock(mutex_);
  auto written = write_locked(data_);
  if (written) saved_generation_ = generation_;
  return written;
}

tl::expected<void, std::string> Store::save_if_changed() {
  {
    std::lock_guard lock(mutex_);
    // The lock ends with this block because save() takes the same non-recursive mutex. A set()
    // slipping in between is simply included in that write.
    if (saved_generation_ == generation_) return {};  // an explicit save already wrote it
  }
  return save();
}

void Store::deferred_save() {
  if (auto r = save_if_changed(); !r) log::get("kavo::store")->warn("could not save {}: {}", path_.string(), r.error());
}

StoreRegistry::StoreRegistry(DirResolver dir) : dir_(std::move(dir)) {}

void StoreRegistry::save_pending() {
  std::lock_guard lock(mutex_);
  for (auto& [name, store] : stores_)
    if (auto r = store->save_if_changed(); !r)
      log::get("kavo::store")->warn("could not save {}: {}", store->path().string(), r.error());
}

tl::expected<std::shared_ptr<Store>, std::string> StoreRegistry::open(const std::string& name, size_t max_bytes) {
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(name); it != stores_.end()) return it->second;
  auto dir = dir_();
  // A failed lookup of the folder is not remembered; the next open() asks again.
  if (!dir) return tl::unexpected(dir.error());
  auto store = Store::open_file(*dir / name, max_bytes);
  stores_.emplace(name, store);
  return store;
}

}  // namespace kavo::host
