/*
 * Unpacks tar and zip archives into a folder through libarchive, one entry at a time, within a
 * limit on the bytes written. The two public functions differ only in the Rules they give to
 * extract(), which picks the format by file name, works out the Budget and passes each entry's
 * name through safe_entry_path before acting on it. The first error ends the work, and what was
 * written by then stays in the destination.
 */
#include "models/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system_info.h"

namespace kavo::models {

namespace fs = std::filesystem;

// What `detail` holds depends on the kind: an entry's path, a message from the reader or the
// system, or a number of MB as text.
std::string ExtractError::text() const {
  switch (kind) {
    case Kind::UnsafePath:
      return fmt::format("The archive contains an unsafe path ({}); it was not extracted.", detail);
    case Kind::Unsupported:
      return fmt::format("Unsupported archive: {}", detail);
    case Kind::Io:
      return fmt::format("Could not extract the archive: {}", detail);
    case Kind::TooLarge:
      return fmt::format(
          "The archive unpacks to more than {} MB, far more than an archive of its size should; it "
          "was not extracted.",
          detail);
    case Kind::NoSpace:
      return fmt::format("There is not enough free disk space to unpack the archive (only {} MB can be spared).",
                         detail);
  }
  return detail;
}

// Rebuilds the path from its parts, with both slashes as separators: "a/./b//c" gives a/b/c. Any
// ".." is refused, even in "a/../b", which would stay inside. "./" gives an empty path, meaning
// the destination itself.
std::optional<fs::path> safe_entry_path(std::string_view entry) {
  if (entry.empty() || entry.front() == '/' || entry.front() == '\\') return std::nullopt;
  fs::path out;
  bool first = true;
  size_t pos = 0;
  // With `<=` a trailing slash gets one more round with an empty part, which is skipped. The last
  // part sets pos to size + 1, which ends the loop.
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

UnpackAllowance unpack_allowance(uint64_t archive_bytes, std::optional<uint64_t> free_bytes) {
  // Divides first because the product could wrap round to a small limit; too large a size
  // saturates instead.
  uint64_t by_size = archive_bytes > UINT64_MAX / kUnpackMultiple ? UINT64_MAX : archive_bytes * kUnpackMultiple;
  // The floor gives small archives room, and also those whose size could not be read and came in
  // as 0.
  by_size = std::max(by_size, kUnpackFloor);
  if (!free_bytes) return {by_size, false};
  uint64_t spare = *free_bytes > kUnpackKeepFree ? *free_bytes - kUnpackKeepFree : 0;
  // The smaller limit wins, and the flag remembers which it was so that Budget::over can name the
  // right cause. On a tie the size limit is reported.
  if (spare < by_size) return {spare, true};
  return {by_size, false};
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

// What is left of the allowance while the entries are written.
struct Budget {
  UnpackAllowance allowance;
  uint64_t written = 0;

  // The error when `bytes` more would not fit.
  std::optional<ExtractError> over(uint64_t bytes) const {
    // `written` grows only after this check has passed, so it stays within the allowance and the
    // subtraction cannot wrap, as `written + bytes` could. With 100 allowed and 90 written, 10
    // more fit and 11 do not.
    if (bytes <= allowance.bytes - written) return std::nullopt;
    auto kind = allowance.by_disk ? ExtractError::Kind::NoSpace : ExtractError::Kind::TooLarge;
    // Reports the whole allowance, not the rest of it, in units of a million bytes rounded down:
    // 1,999,999 gives "1".
    return ExtractError{kind, std::to_string(allowance.bytes / 1'000'000)};
  }
};

tl::expected<void, ExtractError> write_entry(archive* a, const fs::path& target, mode_t mode, Budget& budget) {
  if (target.has_parent_path())
    if (auto r = make_dirs(target.parent_path()); !r) return r;
  // O_NOFOLLOW makes the open fail when the target is a symbolic link, so an entry cannot write
  // through a link made by an earlier one. A plain file of the same name is emptied and written
  // anew; it keeps its permissions, as the mode applies only to a file created here.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(errno))));
  std::vector<char> buf(65536);
  while (true) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      return tl::unexpected(io(reader_error(a)));
    }
    if (n == 0) break;
    // Counts the bytes really unpacked, since an entry's header may give no size or a wrong one.
    if (auto e = budget.over(static_cast<uint64_t>(n))) {
      ::close(fd);
      return tl::unexpected(*e);
    }
    budget.written += static_cast<uint64_t>(n);
    // write may take fewer bytes than it was offered, so the loop goes on from where it stopped.
    for (la_ssize_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        // Saved first, because close may change errno.
        int err = errno;
        ::close(fd);
        return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(err))));
      }
      off += w;
    }
  }
  // Some file systems report a failed write only on close, so an error here counts as one.
  if (::close(fd) != 0) return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(errno))));
  return {};
}

// What an archive may hold besides plain files and folders.
struct Rules {
  bool tar_bz2 = false, zip = false, tar_zst_gz = false;
  // Files marked executable in the archive get 0755 (never more); others 0644.
  bool executables = false;
  // Symbolic links to a sibling name in the same folder, which cannot lead
  // out of the destination; every other link is refused.
  bool sibling_links = false;
};

// Changes ASCII letters alone, whatever the locale, so "Model.TAR.BZ2" is matched like
// "model.tar.bz2".
std::string lower_name(const fs::path& file) {
  std::string lower = file.filename().string();
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return lower;
}

// A target without a separator is looked up in the link's own folder.
bool sibling_name(std::string_view target) {
  return !target.empty() && target != "." && target != ".." && target.find_first_of("/\\") == std::string_view::npos;
}

tl::expected<void, ExtractError> extract(const fs::path& archive_path, const fs::path& destination,
                                         const Rules& rules) {
  if (auto r = make_dirs(destination); !r) return r;
  std::string lower = lower_name(archive_path);
  // The name alone decides the format, and only that format's reader is switched on below; the
  // content is not tried as anything else.
  bool tar = rules.tar_bz2 && (lower.ends_with(".tar.bz2") || lower.ends_with(".tbz2"));
  bool zip = rules.zip && lower.ends_with(".zip");
  bool tar_zst_gz =
      rules.tar_zst_gz && (lower.ends_with(".tar.zst") || lower.ends_with(".tar.gz") || lower.ends_with(".tgz"));
  if (!tar && !zip && !tar_zst_gz)
    return tl::unexpected(
        ExtractError{ExtractError::Kind::Unsupported,
                     lower + (rules.tar_zst_gz ? " (only .tar.zst and .tar.gz)" : " (only .tar.bz2 and .zip)")});

  ArchivePtr a(archive_read_new(), archive_read_free);
  if (tar) {
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_format_tar(a.get());
  } else if (tar_zst_gz) {
    archive_read_support_filter_zstd(a.get());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 65536) != ARCHIVE_OK)
    return tl::unexpected(io(reader_error(a.get())));
  std::error_code ec;
  uint64_t archive_bytes = fs::file_size(archive_path, ec);
  // A size that cannot be read counts as 0, which leaves the floor as the size limit. The
  // destination was made above, so the free space asked for is that of its own volume.
  Budget budget{unpack_allowance(ec ? 0 : archive_bytes, platform::volume_free_bytes(destination))};

  while (true) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // After ARCHIVE_WARN the entry can still be used; any other result ends the extraction.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return tl::unexpected(io(reader_error(a.get())));
    const char* raw = archive_entry_pathname(entry);
    // libarchive can return null for a name it cannot convert to the current locale, so a zip's
    // name is asked for again as UTF-8. If that is null too, the path is empty and safe_entry_path
    // refuses it.
    if (!raw && zip) raw = archive_entry_pathname_utf8(entry);
    std::string path = raw ? raw : "";
    auto relative = safe_entry_path(path);
    if (!relative) return tl::unexpected(unsafe(path));
    fs::path target = destination / *relative;
    auto type = archive_entry_filetype(entry);
    // Tested before the type, because a hard link's entry can look like a plain file.
    if (archive_entry_hardlink(entry)) return tl::unexpected(unsafe(path + " (link)"));
    if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(entry);
      // "libx.so.1" passes as a target, "../libx.so" and "/lib/libx.so" do not. An empty relative
      // path would put the link in place of the destination itself.
      if (!rules.sibling_links || !to || !sibling_name(to) || relative->empty())
        return tl::unexpected(unsafe(path + " (link)"));
      if (auto r = make_dirs(target.parent_path()); !r) return r;
      // symlink does not replace an existing name, so a repeated link ends the extraction with an
      // error, unlike a repeated file.
      if (::symlink(to, target.c_str()) != 0)
        return tl::unexpected(io(fmt::format("{}: {}", target.string(), std::strerror(errno))));
      continue;
    }
    // Zip entries may mark a folder by nothing but the slash at the end of the name.
    bool folder = type == AE_IFDIR || (zip && (path.ends_with('/') || path.ends_with('\\')));
    if (folder) {
      if (auto r = make_dirs(target); !r) return r;
    } else if (type == AE_IFREG) {
      // An entry that says it is too large is refused before anything of it is written.
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
        if (auto e = budget.over(static_cast<uint64_t>(archive_entry_size(entry)))) return tl::unexpected(*e);
      // One execute bit of the three is enough: 0700 & 0111 is 0100, so the file gets 0755. No
      // other bits of the archive's mode are taken over.
      bool exec = rules.executables && (archive_entry_perm(entry) & 0111) != 0;
      if (auto r = write_entry(a.get(), target, exec ? 0755 : 0644, budget); !r) return r;
    }
    // Devices, FIFOs and sockets are skipped without writing anything.
  }
  return {};
}

}  // namespace

tl::expected<void, ExtractError> extract_model_archive(const fs::path& archive_path, const fs::path& destination) {
  // Rules left out here stay false, so a model archive with a link in it is refused and its files
  // are created as 0644.
  return extract(archive_path, destination, {.tar_bz2 = true, .zip = true});
}

tl::expected<void, ExtractError> extract_engine_archive(const fs::path& archive_path, const fs::path& destination) {
  return extract(archive_path, destination, {.tar_zst_gz = true, .executables = true, .sibling_links = true});
}

}  // namespace kavo::models
