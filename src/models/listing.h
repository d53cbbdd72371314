#pragma once
// The rows of the model list: each catalogue entry with whether it is installed.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "models/catalog.h"

namespace kavo::models {

nlohmann::ordered_json model_listing(const ModelCatalog& catalog, const std::filesystem::path& models);

}  // namespace kavo::models
