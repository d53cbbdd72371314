#pragma once
// Key-value store files: one JSON object per file in the app data folder,
// opened once per run, written whole (keys sorted, two-space indent, no final
// newline) 100 ms after the last change or at once on an explicit save. A file
// that could not be read is kept beside itself before it is first written over.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/user_file.h"

namespace kavo::host {

class Store : public std::enable_shared_from_this<Store> {
 public:
  using json = nlohmann::json;
  static constexpr std::chrono::milliseconds kSaveDelay{100};

  // A missing, unreadable or non-object file opens as an empty store (an
  // unreadable one marked as by mark_unreadable); so does anything but a
  // regular file of at most `max_bytes`, which is not even read. The reader's
  // refusal is logged with its reason. Removes the temporary files of saves
  // that were killed half-way.
  static std::shared_ptr<Store> open_file(const std::filesystem::path& path,
                                          size_t max_bytes = platform::kMaxUserFileBytes);

  std::optional<json> get(const std::string& key) const;
  // Changes the store at once and schedules the deferred write.
  void set(const std::string& key, json value);
  // Sets `key` and writes the whole store now, atomically (the deferred write
  // has nothing left to do). On failure the store keeps its previous value, so
  // no later write carries the refused one to the file.
  tl::expected<void, std::string> set_and_save(const std::string& key, json value);
  // Cancels the deferred write and writes the whole store now, atomically.
  tl::expected<void, std::string> save();
  // Writes now only when a change has not reached the file yet.
  tl::expected<void, std::string> save_if_changed();
  // The file's reader could not use what it holds: unless this run has
  // already written the file, a copy is kept beside it before the next write.
  void mark_unreadable();
  const std::filesystem::path& path() const { return path_; }

  // The exact bytes a save writes.
  static std::string serialize(const json& object);
  // What a store file's text opens as: its object, or none when it is
  // unreadable or over the reader's limits.
  static std::optional<json> parse_document(std::string_view text, size_t max_bytes = platform::kMaxUserFileBytes);

 private:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
  void deferred_save();
  tl::expected<void, std::string> write_locked(const json& data);
  friend class StoreScheduler;

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  json data_ = json::object();
  uint64_t generation_ = 0;  // bumped by set(); a deferred save for an older one still writes
  uint64_t saved_generation_ = 0;
  bool written_ = false;     // this run has replaced the file
  bool keep_first_ = false;  // the file could not be read: keep a copy before writing over it
};

// Opens stores by file name in the app data folder; the same name gives the
// same open store for the rest of the run (read with the size limit of its
// first opening).
class StoreRegistry {
 public:
  using DirResolver = std::function<tl::expected<std::filesystem::path, std::string>()>;
  explicit StoreRegistry(DirResolver dir);
  tl::expected<std::shared_ptr<Store>, std::string> open(const std::string& name,
                                                         size_t max_bytes = platform::kMaxUserFileBytes);
  // Writes every store whose deferred write is still pending (at exit).
  void save_pending();

 private:
  DirResolver dir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

}  // namespace kavo::host
