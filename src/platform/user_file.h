#pragma once
// Reading one of the user's own files (settings, word list, set-up state...):
// only a regular file within a size limit is read. Anything else, a FIFO, a
// device, a link to one, a file of hundreds of megabytes, is refused without
// waiting and without reading it, so a damaged data folder can neither hang
// start-up or exit nor fill the memory.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace kavo::platform {

// Far above any real user file; the word list has a larger one of its own.
inline constexpr size_t kMaxUserFileBytes = 4u << 20;

// Why a user file was not read: its kind, for the caller's own sentence, and a
// reason for the log.
struct UserFileRefusal {
  enum class Kind { NotARegularFile, TooLarge, Unreadable };
  Kind kind;
  std::string reason;
};

// The file's bytes, or nothing when there is no file (a link to nothing
// included); the error says why it was refused or could not be read.
tl::expected<std::optional<std::string>, UserFileRefusal> read_user_file(const std::filesystem::path& path,
                                                                         size_t max_bytes);

}  // namespace kavo::platform
