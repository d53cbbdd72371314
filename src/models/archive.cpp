#include "models/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace kavo::models {

namespace fs = std::filesystem;

std::string ExtractError::text() const {
  switch (kind) {
    case Kind::UnsafePath:
      return fmt::format("The archive contains an unsafe path ({}); it was not extracted.", detail);
    case Kind::Unsupported:
      return fmt::format("Unsupported archive: {}", detail);
    case Kind::Io:
      return fmt::format("Could not extract the archive: {}", detail);
  }
  return detail;
}

std::optional<fs::path> safe_entry_path(std::string_view entry) {
  if (entry.empty() || entry.front() == '/' || entry.front() == '\\') return std::nullopt;
  fs::path out;
  bool first = true;
  size_t pos = 0;
  while (pos <= entry.size()) {
    size_t end = entry.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view part = entry.substr(pos, end - pos);
    pos = end + 1;
    if (first && part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0])))
      return std::nullopt;  // a drive prefix ("C:", "C:name")
    first = false;
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    out /= std::string(part);
  }
  return out;
}

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ExtractError io(std::string text) { return {ExtractError::Kind::Io, std::move(text)}; }
ExtractError unsafe(std::string text) { return {ExtractError::Kind::UnsafePath, std::move(text)}; }

std::string reader_error(archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "the archive could not be read";
}

tl::expected<void, ExtractError> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return tl::unexpected(io(fmt::format("{}: {}", dir.string(), ec.message())));
  return {};
}

tl::expected<void, ExtractError> write_entry(archive* a, const fs::path& target) {
  if (target.has_parent_path())
    if (auto r = make_dirs(target.parent_path()); !r) return r;
  // Fixed permissions: modes and owners in the archive are never applied.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(errno))));
  std::vector<char> buf(65536);
  while (true) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      return tl::unexpected(io(reader_error(a)));
    }
    if (n == 0) break;
    for (la_ssize_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int err = errno;
        ::close(fd);
        return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(err))));
      }
      off += w;
    }
  }
  if (::close(fd) != 0) return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(errno))));
  return {};
}

}  // namespace

tl::expected<void, ExtractError> extract_model_archive(const fs::path& archive_path, const fs::path& destination) {
  if (auto r = make_dirs(destination); !r) return r;
  std::string name = archive_path.filename().string();
  std::string lower = name;
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  bool tar = lower.ends_with(".tar.bz2") || lower.ends_with(".tbz2");
  bool zip = lower.ends_with(".zip");
  if (!tar && !zip)
    return tl::unexpected(ExtractError{ExtractError::Kind::Unsupported, lower + " (only .tar.bz2 and .zip)"});

  ArchivePtr a(archive_read_new(), archive_read_free);
  if (tar) {
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_format_tar(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 65536) != ARCHIVE_OK)
    return tl::unexpected(io(reader_error(a.get())));

  while (true) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return tl::unexpected(io(reader_error(a.get())));
    const char* raw = archive_entry_pathname(entry);
    if (!raw && zip) raw = archive_entry_pathname_utf8(entry);
    std::string path = raw ? raw : "";
    auto relative = safe_entry_path(path);
    if (!relative) return tl::unexpected(unsafe(path));
    fs::path target = destination / *relative;
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK) return tl::unexpected(unsafe(path + " (link)"));
    bool folder = type == AE_IFDIR || (zip && (path.ends_with('/') || path.ends_with('\\')));
    if (folder) {
      if (auto r = make_dirs(target); !r) return r;
    } else if (type == AE_IFREG) {
      if (auto r = write_entry(a.get(), target); !r) return r;
    }
    // Devices, FIFOs and sockets are skipped without writing anything.
  }
  return {};
}

}  // namespace kavo::models
