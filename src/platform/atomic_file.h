#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the
// new content: write a temporary file beside it, fsync, rename, fsync the folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::platform {

// Creates missing parent folders. The error is the system's description.
tl::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The same, telling which step failed: writing the temporary file (folders
// included), or renaming it over `path`.
struct AtomicWriteError {
  enum class Step { Write, Rename } step;
  std::string message;  // the system's description
};
tl::expected<void, AtomicWriteError> write_file_atomic_steps(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that a save of `path` killed half-way left
// beside it. Only for a moment when no save of `path` can be running.
void remove_stale_temps(const std::filesystem::path& path);

// Reads a whole file; the error is the system's description.
tl::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace kavo::platform
