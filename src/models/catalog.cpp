/*
 * Turns a models.json text into a ModelCatalog in three stages: parse_json_unique makes the JSON
 * document, the read_ functions copy it into structs, and validate checks the values and how the
 * entries refer to each other. The readers report a bad field by throwing ReadError, which
 * parse_model_catalog turns into an error text, while validate and its helpers return the first
 * problem found, or none. Shape is settled before meaning, so the checks work on typed values. A
 * caller gets either a catalogue that passed all three stages or one message.
 */
#include "models/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "models/json_read.h"

namespace kavo::models {

namespace {

// One flat set for all three levels of the document: the top object, the model entries and the
// tier entries. It holds every key the readers below ask for, so a field added to a reader needs
// its name here too.
const std::set<std::string> kListedKeys = {"version",
                                           "models",
                                           "llm_tiers",
                                           "id",
                                           "kind",
                                           "url",
                                           "sha256",
                                           "size_bytes",
                                           "installed_bytes",
                                           "ollama_tag",
                                           "license_id",
                                           "min_ram_gb",
                                           "status",
                                           "notes",
                                           "min_vram_gb",
                                           "llm_model_id",
                                           "stt_final_model_id",
                                           "stt_stream_model_id"};

// The match is exact and case-sensitive, and the three spellings are the ones kind_name gives
// back, so the two must change together.
ModelKind read_kind(const json& o) {
  std::string kind = read_string(o, "kind");
  if (kind == "stt-stream") return ModelKind::SttStream;
  if (kind == "stt-final") return ModelKind::SttFinal;
  if (kind == "llm") return ModelKind::Llm;
  throw ReadError(
      fmt::format("unknown variant `{}` for `kind`, expected one of `stt-stream`, `stt-final`, `llm`", kind));
}

// Only id, kind, license_id and min_ram_gb are required at this stage. Which of the optional
// fields an entry must have depends on its kind, and check_model decides that once the whole entry
// is read.
ModelEntry read_model(const json& o) {
  expect_object(o, "a model entry");
  ModelEntry m;
  m.id = read_string(o, "id");
  m.kind = read_kind(o);
  m.url = read_opt_string(o, "url");
  m.sha256 = read_opt_string(o, "sha256");
  m.size_bytes = read_opt_u64(o, "size_bytes");
  m.installed_bytes = read_opt_u64(o, "installed_bytes");
  m.ollama_tag = read_opt_string(o, "ollama_tag");
  m.license_id = read_string(o, "license_id");
  m.min_ram_gb = read_u32(o, "min_ram_gb");
  m.status = read_opt_string(o, "status");
  m.notes = read_opt_string(o, "notes");
  return m;
}

// The three model ids are plain strings here. They are looked up only in validate, when all models
// have been read, so the order of the two arrays in the document does not matter.
TierEntry read_tier(const json& o) {
  expect_object(o, "a tier entry");
  TierEntry t;
  t.id = read_string(o, "id");
  t.min_ram_gb = read_u32(o, "min_ram_gb");
  t.min_vram_gb = read_opt_u32(o, "min_vram_gb");
  t.llm_model_id = read_string(o, "llm_model_id");
  t.stt_final_model_id = read_string(o, "stt_final_model_id");
  t.stt_stream_model_id = read_string(o, "stt_stream_model_id");
  return t;
}

ModelCatalog read_catalog(const json& doc) {
  expect_object(doc, "the catalogue");
  ModelCatalog c;
  c.version = read_u32(doc, "version");
  // The two arrays differ: `models` must be present, though it may be empty, while a document
  // without `llm_tiers` gives a catalogue with no tiers.
  const json* models = member(doc, "models");
  if (!models) throw ReadError("missing field `models`");
  if (!models->is_array()) throw ReadError("invalid type for `models`: expected an array");
  for (const json& m : *models) c.models.push_back(read_model(m));
  if (const json* tiers = member(doc, "llm_tiers")) {
    if (!tiers->is_array()) throw ReadError("invalid type for `llm_tiers`: expected an array");
    for (const json& t : *tiers) c.llm_tiers.push_back(read_tier(t));
  }
  return c;
}

// The ranges are written out, so the result does not depend on the locale. For example
// "llm-granite4-3b" passes, while "granite4:3b" fails on its colon and "a_b" on its underscore.
bool valid_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
  });
}

// An empty string counts as blank, because all_of is true for an empty range. The lambda takes
// unsigned char because isspace is undefined for negative values, which a plain char may hold.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch); });
}

// A SHA-256 digest is 32 bytes, so 64 hex digits. A digest written with capitals is refused, not
// converted.
bool lower_hex64(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

// `seen` is shared by all the calls of one validate run and gathers the ids met so far. The checks
// go from general to kind-specific, and each optional is tested for presence before it is
// dereferenced, so that order must stay.
std::optional<std::string> check_model(const ModelEntry& m, std::set<std::string>& seen) {
  const std::string& id = m.id;
  if (!valid_id(id))
    return fmt::format("model id '{}' must be non-empty and use only letters, digits, '-' and '.'", id);
  // insert does the test and the recording in one step: `second` is false when the id was already
  // there.
  if (!seen.insert(id).second) return fmt::format("duplicate model id '{}'", id);
  if (blank(m.license_id)) return fmt::format("model '{}' has no license_id", id);
  // A language model is named by its tag, so this branch returns early and never asks for url,
  // sha256 or installed_bytes. A size of zero is treated like a missing one, here and for the
  // speech models below.
  if (m.kind == ModelKind::Llm) {
    if (!m.ollama_tag || blank(*m.ollama_tag)) return fmt::format("LLM '{}' needs an ollama_tag", id);
    if (!m.size_bytes || *m.size_bytes == 0) return fmt::format("LLM '{}' needs a size_bytes", id);
    return std::nullopt;
  }
  if (!m.url) return fmt::format("model '{}' needs a url", id);
  if (!m.url->starts_with("https://")) return fmt::format("model '{}': url must be https", id);
  if (!m.sha256) return fmt::format("model '{}' needs a sha256", id);
  if (!lower_hex64(*m.sha256)) return fmt::format("model '{}': sha256 must be 64 lowercase hex characters", id);
  if (!m.size_bytes || *m.size_bytes == 0) return fmt::format("model '{}' needs a size_bytes", id);
  if (!archive_file_name(*m.url)) return fmt::format("model '{}': url must end in .tar.bz2 or .zip", id);
  if (!m.installed_bytes || *m.installed_bytes == 0)
    return fmt::format("model '{}' needs installed_bytes (its size once unpacked)", id);
  return std::nullopt;
}

// `field` serves only the error text. The kind is compared as well as the id, so a tier cannot
// name a streaming recogniser, say, as its final-pass model.
std::optional<std::string> check_reference(const ModelCatalog& c, const TierEntry& t, const char* field,
                                           const std::string& ref, ModelKind want) {
  const ModelEntry* m = c.find(ref);
  if (!m) return fmt::format("tier '{}': {} '{}' is not in the catalogue", t.id, field, ref);
  if (m->kind != want) return fmt::format("tier '{}': {} '{}' has the wrong kind", t.id, field, ref);
  return std::nullopt;
}

// Models are checked before tiers, so their ids are known to be unique by the time check_reference
// looks one up with find, which stops at the first match.
std::optional<std::string> validate(const ModelCatalog& c) {
  std::set<std::string> model_ids;
  for (const ModelEntry& m : c.models)
    if (auto err = check_model(m, model_ids)) return err;
  std::set<std::string> tier_ids;
  uint32_t previous = 0;
  for (const TierEntry& t : c.llm_tiers) {
    if (!tier_ids.insert(t.id).second) return fmt::format("duplicate tier '{}'", t.id);
    // Starting from 0 lets the first tier pass whatever its value. Equal neighbours are accepted:
    // 8, 16, 16 passes, while 8, 32, 16 stops at the last tier because 16 < 32.
    if (t.min_ram_gb < previous)
      return fmt::format("tier '{}': tiers must be ordered from smallest to largest min_ram_gb", t.id);
    previous = t.min_ram_gb;
    if (auto e = check_reference(c, t, "llm_model_id", t.llm_model_id, ModelKind::Llm)) return e;
    if (auto e = check_reference(c, t, "stt_final_model_id", t.stt_final_model_id, ModelKind::SttFinal)) return e;
    if (auto e = check_reference(c, t, "stt_stream_model_id", t.stt_stream_model_id, ModelKind::SttStream)) return e;
  }
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(ModelKind kind) {
  switch (kind) {
    case ModelKind::SttStream:
      return "stt-stream";
    case ModelKind::SttFinal:
      return "stt-final";
    case ModelKind::Llm:
      return "llm";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "llm";
}

// The pointer leads into `models`, so it is valid only while this catalogue lives and its vector
// is unchanged. An unknown id gives null.
const ModelEntry* ModelCatalog::find(std::string_view id) const {
  for (const ModelEntry& m : models)
    if (m.id == id) return &m;
  return nullptr;
}

// Errors of the first two stages get the "models.json: " prefix, while those of validate are
// returned as they are, since they already name the model or tier at fault.
tl::expected<ModelCatalog, std::string> parse_model_catalog(std::string_view text) {
  auto doc = parse_json_unique(text, kListedKeys);
  if (!doc) return tl::unexpected("models.json: " + doc.error());
  ModelCatalog catalog;
  try {
    catalog = read_catalog(*doc);
  } catch (const ReadError& e) {
    return tl::unexpected(std::string("models.json: ") + e.what());
  }
  if (auto err = validate(catalog)) return tl::unexpected(*err);
  return catalog;
}

tl::expected<ModelCatalog, std::string> load_model_catalog() { return parse_model_catalog(compiled_catalog_text()); }

std::optional<std::string> archive_file_name(std::string_view url) {
  // Drops a query or fragment. With neither present find_first_of gives npos, the largest value,
  // and min falls back to the full length.
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  auto slash = url.rfind('/');
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  if (name.empty()) return std::nullopt;
  // Only the copy is lowered for the comparison, and the name keeps its own case.
  // "dir/Model.ZIP?x=1" is cut to "dir/Model.ZIP", then to "Model.ZIP", matches as "model.zip" and
  // comes back as "Model.ZIP". A URL that ends in a slash leaves an empty name and gives none.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; });
  if (lower.ends_with(".tar.bz2") || lower.ends_with(".zip")) return name;
  return std::nullopt;
}

}  // namespace kavo::models
