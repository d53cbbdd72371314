#pragma once
// Keeping a user file that could not be read beside itself before it is
// written over, so what the user had is never lost silently.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace kavo::platform {

// Copies `file` to "<name>.unreadable-YYYYMMDD-HHMMSS" (local time of `now`)
// in its folder, adding "-2", "-3", ... when that name is taken: an earlier
// kept copy is never overwritten. Answers the copy's path, or nothing when
// `file` is not a regular file; the error is the system's description.
tl::expected<std::optional<std::filesystem::path>, std::string> keep_unreadable_copy(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kavo::platform
