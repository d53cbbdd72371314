#include "models/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace kavo::models {
namespace fs = std::filesystem;

namespace {
fs::path previous_of(const fs::path& target) {
  fs::path previous = target;
  previous += ".previous";
  return previous;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}
}  // namespace

std::error_code move_folder_into_place(const fs::path& incoming, const fs::path& target) {
  std::error_code ec;
  if (!present(target)) {
    fs::rename(incoming, target, ec);
    return ec;
  }
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(incoming, ec);  // the earlier copy; a leftover is cleaned by the next install
    return {};
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return move_folder_by_renames(incoming, target);
  return {err, std::system_category()};
}

std::error_code move_folder_by_renames(const fs::path& incoming, const fs::path& target) {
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

void recover_previous_folder(const fs::path& target) {
  const fs::path previous = previous_of(target);
  if (!present(previous)) return;
  std::error_code ignored;
  if (present(target))
    fs::remove_all(previous, ignored);
  else
    fs::rename(previous, target, ignored);
}

}  // namespace kavo::models
