#pragma once
// The compiled-in catalogue of speech and language models and the hardware
// tiers that bundle one model of each kind. Parsed and checked on every use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace kavo::models {

enum class ModelKind { SttStream, SttFinal, Llm };

std::string_view kind_name(ModelKind kind);

struct ModelEntry {
  std::string id;
  ModelKind kind = ModelKind::Llm;
  std::optional<std::string> url;
  std::optional<std::string> sha256;
  std::optional<uint64_t> size_bytes;
  std::optional<uint64_t> installed_bytes;
  std::optional<std::string> ollama_tag;
  std::string license_id;
  uint32_t min_ram_gb = 0;
  std::optional<std::string> status;
  std::optional<std::string> notes;
};

struct TierEntry {
  std::string id;
  uint32_t min_ram_gb = 0;
  std::optional<uint32_t> min_vram_gb;
  std::string llm_model_id;
  std::string stt_final_model_id;
  std::string stt_stream_model_id;
};

struct ModelCatalog {
  uint32_t version = 0;
  std::vector<ModelEntry> models;
  std::vector<TierEntry> llm_tiers;

  const ModelEntry* find(std::string_view id) const;
};

// The compiled-in "models.json" text.
std::string_view compiled_catalog_text();

// Reads and checks a catalogue document; errors are the user-facing texts.
tl::expected<ModelCatalog, std::string> parse_model_catalog(std::string_view text);

// parse_model_catalog of the compiled-in text.
tl::expected<ModelCatalog, std::string> load_model_catalog();

// The archive file name at the end of a model URL, when it is a .tar.bz2 or .zip.
std::optional<std::string> archive_file_name(std::string_view url);

}  // namespace kavo::models
