#include "platform/kept_copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kavo::platform {
namespace fs = std::filesystem;

namespace {
// A copy costs time and disk in proportion to the file: one larger than any
// user file's reader takes (the word list's 16 MiB) is moved aside instead.
constexpr off_t kMaxCopiedBytes = 16 << 20;

std::string sys_error() { return std::strerror(errno); }

std::string stamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

bool copy_all(int from, int to) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// Copies the open regular file `from` to `copy`, which must not exist yet;
// false when the name is taken.
tl::expected<bool, std::string> copy_to(int from, mode_t mode, const fs::path& copy) {
  int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
  if (to < 0) {
    if (errno == EEXIST) return false;
    return tl::unexpected(sys_error());
  }
  bool ok = ::lseek(from, 0, SEEK_SET) == 0 && copy_all(from, to) && ::fsync(to) == 0;
  std::string err = ok ? std::string() : sys_error();
  if (::close(to) != 0 && ok) {
    ok = false;
    err = sys_error();
  }
  if (!ok) {
    ::unlink(copy.c_str());
    return tl::unexpected(err);
  }
  return true;
}

// Opens `file` for copying without following a link that took its place
// since `st` was taken, and updates `st`; -1 when it cannot be read or is no
// longer a regular file.
int open_regular(const fs::path& file, struct stat& st) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves the entry `file` itself to `kept`, which must not exist yet; false
// when the name is taken.
tl::expected<bool, std::string> move_to(const fs::path& file, const fs::path& kept) {
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL) return tl::unexpected(sys_error());
  // A file system without replace-free renames: the name is checked first.
  struct stat st {};
  if (::lstat(kept.c_str(), &st) == 0) return false;
  if (::rename(file.c_str(), kept.c_str()) != 0) return tl::unexpected(sys_error());
  return true;
}
}  // namespace

tl::expected<std::optional<fs::path>, std::string> keep_unreadable_copy(const fs::path& file,
                                                                        std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return tl::unexpected(sys_error());
  }
  // A folder in the file's place is no damaged file: it is left, and the write fails.
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  // A regular file is copied when it can be read; one that cannot (no
  // permission, another user's) or that is no longer a regular file once
  // opened is moved aside itself, like a link or a FIFO.
  int from = S_ISREG(st.st_mode) && st.st_size <= kMaxCopiedBytes ? open_regular(file, st) : -1;
  const std::string base = file.filename().string() + ".unreadable-" + stamp(now);
  tl::expected<std::optional<fs::path>, std::string> result =
      tl::unexpected(std::string("too many kept copies of " + file.filename().string()));
  // A handful of copies within one second is already far more than a user makes.
  for (int n = 1; n <= 100; ++n) {
    fs::path kept = file.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    if (from >= 0) {
      auto copied = copy_to(from, st.st_mode, kept);
      if (copied && !*copied) continue;
      if (copied) {
        result = kept;
        break;
      }
      // The copy failed: the file itself goes aside under the same name.
      ::close(from);
      from = -1;
    }
    auto moved = move_to(file, kept);
    if (!moved) {
      result = tl::unexpected(moved.error());
      break;
    }
    if (*moved) {
      result = kept;
      break;
    }
  }
  if (from >= 0) ::close(from);
  return result;
}

}  // namespace kavo::platform
