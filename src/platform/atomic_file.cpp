/*
 * Saves bytes through a temporary file that is renamed over the target, and reads whole files
 * back. The stepwise save does the work; the plain one only drops the step from its error.
 * Temporary names are built from one prefix and one suffix, and the cleanup relies on both to
 * recognise leftovers.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavo::platform {
namespace fs = std::filesystem;

namespace {
std::string sys_error() { return std::strerror(errno); }

// The name a save of `path` writes first; mkostemp fills in the X's.
std::string temp_prefix(const fs::path& path) { return "." + path.filename().string() + "."; }
constexpr std::string_view kTempSuffix = "XXXXXX";

// A write may take only part of the bytes, so the written part is cut off and the rest tried
// again.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
}  // namespace

tl::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto written = write_file_atomic_steps(path, bytes);
  if (!written) return tl::unexpected(std::move(written.error().message));
  return {};
}

tl::expected<void, AtomicWriteError> write_file_atomic_steps(const fs::path& path, std::string_view bytes) {
  using Step = AtomicWriteError::Step;
  std::error_code ec;
  fs::path dir = path.parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return tl::unexpected(AtomicWriteError{Step::Write, ec.message()});
  }
  // Staying in the target's folder keeps the rename within one file system. For "a/cfg.json" the
  // template is "a/.cfg.json.XXXXXX".
  std::string tmpl = (dir / (temp_prefix(path) + std::string(kTempSuffix))).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(AtomicWriteError{Step::Write, sys_error()});
  // mkostemp creates the file for its owner only, hence the fchmod. The fsync must come before the
  // rename, or a crash could leave the new name on incomplete data.
  bool ok = write_all(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // Taken now, because the close below may change errno.
  std::string err = ok ? std::string() : sys_error();
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = sys_error();
  }
  Step step = Step::Write;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ok = false;
    err = sys_error();
    step = Step::Rename;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    return tl::unexpected(AtomicWriteError{step, err});
  }
  // Makes the rename itself durable. A failure here is not reported, as the new content is already
  // in place.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void remove_stale_temps(const fs::path& path) {
  const std::string prefix = temp_prefix(path);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    // The exact length spares other dot files: for "cfg.json" a leftover has 16 characters, while
    // ".cfg.json.bak" has 13.
    if (name.size() != prefix.size() + kTempSuffix.size() || name.rfind(prefix, 0) != 0) continue;
    auto tail = std::string_view(name).substr(prefix.size());
    if (std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c); }))
      fs::remove(entry.path(), ec);
  }
}

tl::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected(sys_error());
  std::ostringstream ss;
  // An empty file sets the fail bit of `ss` only, so the result is an empty string and no error.
  ss << in.rdbuf();
  if (in.bad()) return tl::unexpected(std::string("read error"));
  return ss.str();
}

}  // namespace kavo::platform
