#pragma once
// Unpacking a downloaded model archive (.tar.bz2 or .zip), or the language
// engine's archive (.tar.zst or .tar.gz), into a folder. Archives come from
// the internet: every entry path must be a plain relative name, links are
// refused, and no mode or owner is taken from the archive. The engine's archive
// alone may mark files executable (0755) and hold links to a sibling file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::models {

struct ExtractError {
  enum class Kind { UnsafePath, Unsupported, Io };
  Kind kind = Kind::Io;
  std::string detail;
  std::string text() const;
};

// The entry path as a relative path below the destination, or none when it is
// unsafe: empty, rooted, with a drive prefix, or with a ".." component. Both
// "/" and "\" separate components.
std::optional<std::filesystem::path> safe_entry_path(std::string_view entry);

// Blocking. Entries written before a failure stay; the caller removes the folder.
tl::expected<void, ExtractError> extract_model_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination);

// The same for the engine's archive, with its two allowances.
tl::expected<void, ExtractError> extract_engine_archive(const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination);

}  // namespace kavo::models
