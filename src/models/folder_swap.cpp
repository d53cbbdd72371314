#include "models/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "models/folder.h"

namespace kavo::models {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPreviousSuffix = ".previous";
constexpr std::string_view kExtractingSuffix = ".extracting";

fs::path previous_of(const fs::path& target) {
  fs::path previous = target;
  previous += kPreviousSuffix;
  return previous;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

bool whole(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / kCompleteMarker, ec);
}

// A folder itself, not a link to one: only such a folder may become the model.
bool real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Held by every move and repair, so that a reader's repair never takes a move
// of this process, between its two renames, for one that a stop cut short.
std::mutex& moves_mutex() {
  static std::mutex m;
  return m;
}

std::error_code move_by_renames(const fs::path& incoming, const fs::path& target) {
  const fs::path previous = previous_of(target);
  const bool had = present(target);
  std::error_code ec;
  if (had) fs::rename(target, previous, ec);
  if (ec) return ec;
  fs::rename(incoming, target, ec);
  std::error_code ignored;
  if (ec) {
    if (had) fs::rename(previous, target, ignored);
    return ec;
  }
  if (had) fs::remove_all(previous, ignored);
  return {};
}

void repair(const fs::path& target) {
  const fs::path previous = previous_of(target);
  if (!present(previous)) return;
  std::error_code ignored;
  if (whole(target) || !real_folder(previous) || !whole(previous)) {
    fs::remove_all(previous, ignored);  // a link goes, never what it points to
    return;
  }
  fs::remove_all(target, ignored);  // files without their marker: of no use beside a whole model
  fs::rename(previous, target, ignored);
}
}  // namespace

std::error_code move_folder_into_place(const fs::path& incoming, const fs::path& target) {
  std::unique_lock lock(moves_mutex());
  std::error_code ec;
  if (!present(target)) {
    fs::rename(incoming, target, ec);
    return ec;
  }
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    lock.unlock();                 // no reader repairs a folder named like `incoming`
    fs::remove_all(incoming, ec);  // the earlier copy; a leftover is cleaned by the next install
    return {};
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return move_by_renames(incoming, target);
  return {err, std::system_category()};
}

std::error_code move_folder_by_renames(const fs::path& incoming, const fs::path& target) {
  std::lock_guard lock(moves_mutex());
  return move_by_renames(incoming, target);
}

void repair_interrupted_move(const fs::path& target) {
  std::lock_guard lock(moves_mutex());
  repair(target);
}

std::optional<fs::path> find_installed_model(const fs::path& models, std::string_view id) {
  std::lock_guard lock(moves_mutex());  // the lookup too, so a move is never seen halfway
  repair(models / std::string(id));
  return installed_model_dir(models, id);
}

void repair_models_folder(const fs::path& models) {
  std::vector<fs::path> targets, unpacked;
  std::error_code ec;
  for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > kPreviousSuffix.size() && name.ends_with(kPreviousSuffix))
      targets.push_back(models / name.substr(0, name.size() - kPreviousSuffix.size()));
    else if (name.size() > kExtractingSuffix.size() && name.ends_with(kExtractingSuffix))
      unpacked.push_back(it->path());
  }
  for (const fs::path& target : targets) repair_interrupted_move(target);
  // No download runs before start-up ends, so a copy still waiting for its move
  // (or an earlier one exchanged out) belongs to a stopped one.
  std::error_code ignored;
  for (const fs::path& dir : unpacked) fs::remove_all(dir, ignored);
}

}  // namespace kavo::models
