#pragma once
// Where Kavo keeps its per-user files.
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace kavo::platform {

inline constexpr const char* kBundleId = "com.quenlarkworks.kavo";

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share) joined with the
// bundle id; not created. Fails with the resolver's own text.
tl::expected<std::filesystem::path, std::string> app_data_dir();

// Same path, created with its missing parents.
// Errors: "no app data directory: {}", "cannot create {}: {}".
tl::expected<std::filesystem::path, std::string> ensure_app_data_dir();

// The running executable's path (/proc/self/exe).
tl::expected<std::filesystem::path, std::string> current_exe();

// The first executable regular file called `name` in a folder of $PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace kavo::platform
