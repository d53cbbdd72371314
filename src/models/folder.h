#pragma once
// The models folder: one sub-folder per installed model, named by its catalogue
// id, that counts as installed only while its ".complete" marker exists.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::models {

inline constexpr const char* kCompleteMarker = ".complete";

// <app data dir>/models, not created. Error: "no app data directory: {}".
tl::expected<std::filesystem::path, std::string> models_dir();

// models/<id> when models/<id>/.complete exists, else none. Readers look a
// model up with find_installed_model, which first repairs a stopped move.
std::optional<std::filesystem::path> installed_model_dir(const std::filesystem::path& models, std::string_view id);

}  // namespace kavo::models
