/*
 * Picks the catalogue text: from_environment reads the named file once into a CatalogSource, and
 * load_model_catalog parses that text, or the compiled-in one, on each call.
 */
#include "models/catalog_source.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/app.h"

namespace kavo::models {

CatalogSource CatalogSource::from_environment() {
  CatalogSource source;
  const char* path = std::getenv("KAVO_MODEL_CATALOG");
  // An empty variable counts as unset, so `file` stays none.
  if (!path || !*path) return source;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    source.file = tl::unexpected(std::string(path) + ": the file cannot be opened");
    return source;
  }
  std::ostringstream text;
  text << in.rdbuf();
  source.file = text.str();
  return source;
}

tl::expected<ModelCatalog, std::string> load_model_catalog(host::AppHandle& app) {
  auto source = app.state().get<CatalogSource>();
  if (!source || !source->file) return load_model_catalog();
  // A named file that could not be opened is an error here, with no quiet return to the
  // compiled-in catalogue.
  if (!*source->file) return tl::unexpected("the model catalogue could not be read: " + source->file->error());
  return parse_model_catalog(**source->file);
}

}  // namespace kavo::models
