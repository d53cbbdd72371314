#pragma once
// Unpacking a downloaded model archive (.tar.bz2 or .zip), or the language
// engine's archive (.tar.zst or .tar.gz), into a folder. Archives come from
// the internet: every entry path must be a plain relative name, links are
// refused, and no mode or owner is taken from the archive. The engine's archive
// alone may mark files executable (0755) and hold links to a sibling file.
// What an archive may unpack to is bounded, so a small archive of zeros
// cannot fill the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::models {

struct ExtractError {
  // TooLarge: past the multiple of the archive's size; NoSpace: past what the
  // disk can spare. `detail` is the limit in MB for both.
  enum class Kind { UnsafePath, Unsupported, Io, TooLarge, NoSpace };
  Kind kind = Kind::Io;
  std::string detail;
  std::string text() const;
};

// The entry path as a relative path below the destination, or none when it is
// unsafe: empty, rooted, with a drive prefix, or with a ".." component. Both
// "/" and "\" separate components.
std::optional<std::filesystem::path> safe_entry_path(std::string_view entry);

// Real model and engine archives unpack to a few times their size. Unpacking
// writes at most kUnpackMultiple times the archive's size (never less than
// kUnpackFloor, for small archives of small files), and never so much that
// less than kUnpackKeepFree would be left free on the disk.
inline constexpr uint64_t kUnpackMultiple = 10;
inline constexpr uint64_t kUnpackFloor = 64ull << 20;
inline constexpr uint64_t kUnpackKeepFree = 256ull << 20;

struct UnpackAllowance {
  uint64_t bytes = 0;
  bool by_disk = false;  // the free disk space is what limits it
};

// The bytes an archive of `archive_bytes` may unpack to with `free_bytes` free
// on the destination's disk (none: unknown, not limited by it).
UnpackAllowance unpack_allowance(uint64_t archive_bytes, std::optional<uint64_t> free_bytes);

// Blocking. Entries written before a failure stay; the caller removes the folder.
tl::expected<void, ExtractError> extract_model_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination);

// The same for the engine's archive, with its two allowances.
tl::expected<void, ExtractError> extract_engine_archive(const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination);

}  // namespace kavo::models
