#pragma once
// Keeping a user file that could not be read beside itself before it is
// written over, so what the user had is never lost silently.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace kavo::platform {

// Keeps `file` as "<name>.unreadable-YYYYMMDD-HHMMSS" (local time of `now`)
// in its folder, adding "-2", "-3", ... when that name is taken: an earlier
// kept copy is never overwritten. A regular file is copied, with its own
// permissions; anything else (a link, a FIFO, a device) is never followed or
// opened, and neither is a file over 16 MiB read: the entry itself is moved to
// that name, as is a file that cannot be read or copied (one the user may not
// read). Answers the kept path, or nothing when there is no `file` or it is a
// folder; the error is the system's description, when it can be neither
// copied nor moved.
tl::expected<std::optional<std::filesystem::path>, std::string> keep_unreadable_copy(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kavo::platform
