#pragma once
// Which catalogue text the app reads: the compiled-in one, or the file that
// KAVO_MODEL_CATALOG names, read once at start so a test can hand the app a
// catalogue whose archives are its own small models.
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "models/catalog.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::models {

struct CatalogSource {
  // The file's text, or why it could not be read; none: the compiled-in text.
  std::optional<tl::expected<std::string, std::string>> file;

  static CatalogSource from_environment();
};

// The catalogue from the app's managed CatalogSource (the compiled-in one when
// none is registered). Errors are the parser's texts, or
// "the model catalogue could not be read: {}".
tl::expected<ModelCatalog, std::string> load_model_catalog(host::AppHandle& app);

}  // namespace kavo::models
