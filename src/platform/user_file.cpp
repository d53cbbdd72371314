#include "platform/user_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavo::platform {

namespace {
using Kind = UserFileRefusal::Kind;

tl::unexpected<UserFileRefusal> refusal(Kind kind, std::string reason) {
  return tl::unexpected(UserFileRefusal{kind, std::move(reason)});
}
tl::unexpected<UserFileRefusal> sys_error() { return refusal(Kind::Unreadable, std::strerror(errno)); }
tl::unexpected<UserFileRefusal> too_large(size_t max_bytes) {
  return refusal(Kind::TooLarge, fmt::format("larger than {} bytes", max_bytes));
}

tl::expected<void, UserFileRefusal> check_regular(const struct stat& st, size_t max_bytes) {
  if (!S_ISREG(st.st_mode)) return refusal(Kind::NotARegularFile, "not a regular file");
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  return {};
}
}  // namespace

tl::expected<std::optional<std::string>, UserFileRefusal> read_user_file(const std::filesystem::path& path,
                                                                         size_t max_bytes) {
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return sys_error();
  }
  if (auto ok = check_regular(st, max_bytes); !ok) return tl::unexpected(std::move(ok.error()));
  // Non-blocking: if a FIFO took the file's place meanwhile, opening it does
  // not wait for a writer, and the second look refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return sys_error();
  }
  tl::expected<void, UserFileRefusal> ok = ::fstat(fd, &st) == 0 ? check_regular(st, max_bytes) : sys_error();
  std::string bytes;
  if (ok) {
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = sys_error();
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
      // The file grew since it was looked at.
      if (bytes.size() > max_bytes) {
        ok = too_large(max_bytes);
        break;
      }
    }
  }
  ::close(fd);
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return bytes;
}

}  // namespace kavo::platform
