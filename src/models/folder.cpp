/*
 * Builds the models folder's path and tells by the marker file whether a model's sub-folder counts
 * as installed.
 */
#include "models/folder.h"

#include "platform/paths.h"

namespace kavo::models {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> models_dir() {
  auto dir = platform::app_data_dir();
  if (!dir) return tl::unexpected("no app data directory: " + dir.error());
  return *dir / "models";
}

std::optional<fs::path> installed_model_dir(const fs::path& models, std::string_view id) {
  fs::path dir = models / std::string(id);
  std::error_code ec;
  (void)fs::status(dir / kCompleteMarker, ec);
  // A missing marker sets `ec` just as an unreadable one does, so both read as not installed.
  if (ec) return std::nullopt;
  return dir;
}

}  // namespace kavo::models
