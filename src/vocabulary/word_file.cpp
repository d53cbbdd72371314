#include "vocabulary/word_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>

#include "host/unicode_text.h"
#include "platform/user_file.h"

namespace kavo::vocabulary {
namespace fs = std::filesystem;

namespace {
// Closes the descriptor when the writer is done with it.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

tl::expected<std::string, std::string> read_word_file(const fs::path& path) {
  // Follows links; a pipe or device is refused without being waited on.
  auto bytes = platform::read_user_file(path, kMaxWordFileBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case platform::UserFileRefusal::Kind::NotARegularFile:
        return tl::unexpected(std::string(kNotAFile));
      case platform::UserFileRefusal::Kind::TooLarge:
        return tl::unexpected(std::string(kTooBig));
      case platform::UserFileRefusal::Kind::Unreadable:
        break;
    }
  }
  if (!bytes || !*bytes) return tl::unexpected(std::string(kCannotRead));
  return decode_word_file(**bytes);
}

tl::expected<std::string, std::string> decode_word_file(std::string_view bytes) {
  if (bytes.size() > kMaxWordFileBytes) return tl::unexpected(std::string(kTooBig));
  if (bytes.find('\0') != std::string_view::npos) return tl::unexpected(std::string(kNotText));
  return decode_utf8_lossy(bytes);
}

tl::expected<void, std::string> write_word_file(const fs::path& path, std::string_view text) {
  // Something other than a file is not opened at all: opening a device may act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return tl::unexpected(std::string(kCannotSave));
  // Non-blocking, and a second look at what was opened: a pipe put there since would
  // hold the worker until a reader comes, perhaps never.
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return tl::unexpected(std::string(kCannotSave));
  while (!text.empty()) {
    ssize_t n = ::write(file.fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(std::string(kCannotSave));
    text.remove_prefix(static_cast<size_t>(n));
  }
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return tl::unexpected(std::string(kCannotSave));
  return {};
}

std::vector<std::string> word_file_entries(std::string_view text) {
  std::vector<std::string> out;
  for (size_t start = 0; start <= text.size();) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = host::trim_white_space(line);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

std::string word_file_text(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    out += w;
    out += '\n';
  }
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
  return out;
}

}  // namespace kavo::vocabulary
