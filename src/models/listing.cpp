/*
 * Builds one JSON row per catalogue entry, in catalogue order, writing null for an optional field
 * without a value so that the rows all have the same members.
 */
#include "models/listing.h"

#include "models/folder_swap.h"

namespace kavo::models {

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json model_listing(const ModelCatalog& catalog, const std::filesystem::path& models) {
  auto rows = nlohmann::ordered_json::array();
  for (const ModelEntry& m : catalog.models) {
    nlohmann::ordered_json row;
    row["id"] = m.id;
    row["kind"] = kind_name(m.kind);
    row["url"] = or_null(m.url);
    row["sha256"] = or_null(m.sha256);
    row["size_bytes"] = or_null(m.size_bytes);
    row["installed_bytes"] = or_null(m.installed_bytes);
    row["ollama_tag"] = or_null(m.ollama_tag);
    row["license_id"] = m.license_id;
    row["min_ram_gb"] = m.min_ram_gb;
    row["status"] = or_null(m.status);
    row["notes"] = or_null(m.notes);
    // The lookup first repairs a move that was cut short, so listing the models can change the
    // folder on disk.
    row["installed"] = find_installed_model(models, m.id).has_value();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kavo::models
