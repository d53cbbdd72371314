/*
 * Turns the catalogue's language models into rows for display and judges each against this
 * computer. The recommended row comes from choose_tier and the fit from memory_budget, so the rows
 * follow the same rules as the tier choice.
 */
#include "models/llm_options.h"

#include <fmt/format.h>

#include <algorithm>

#include "models/tier.h"

namespace kavo::models {

std::vector<LlmOption> llm_options(const HardwareProfile& hw, const ModelCatalog& catalog) {
  // Stays empty when choose_tier refuses the computer; no row is then recommended.
  std::optional<std::string> recommended;
  TierAnswer answer = choose_tier(hw, catalog);
  if (auto* choice = std::get_if<TierChoice>(&answer)) recommended = choice->llm_model_id;
  uint64_t budget = memory_budget(hw);
  // Counts in units of 2^30, so 5368709120 bytes prints as "5.0 GB".
  auto gib = [](uint64_t bytes) { return fmt::format("{:.1f} GB", static_cast<double>(bytes) / kGiB); };
  std::vector<LlmOption> rows;
  for (const ModelEntry& m : catalog.models) {
    if (m.kind != ModelKind::Llm || !m.size_bytes || !m.ollama_tag) continue;
    LlmOption row;
    row.id = m.id;
    row.tag = *m.ollama_tag;
    row.size_bytes = *m.size_bytes;
    // The same 1 GiB on top of the size as in choose_tier; the two must change together. A 4 GiB
    // model needs 5 GiB, so a budget of 4 GiB gives fits = false and a warning.
    row.memory_needed_bytes = *m.size_bytes + kGiB;
    row.recommended = recommended && *recommended == m.id;
    row.fits = budget >= row.memory_needed_bytes;
    if (!row.fits)
      row.warning = fmt::format(
          "This model needs about {} of memory and Kavo can use about {} on this computer. It may be very slow or "
          "fail to load.",
          gib(row.memory_needed_bytes), gib(budget));
    row.tested = m.status && *m.status == "tested";
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LlmOption& a, const LlmOption& b) { return a.size_bytes < b.size_bytes; });
  return rows;
}

nlohmann::ordered_json to_json(const LlmOption& o) {
  nlohmann::ordered_json out;
  out["id"] = o.id;
  out["tag"] = o.tag;
  out["size_bytes"] = o.size_bytes;
  out["memory_needed_bytes"] = o.memory_needed_bytes;
  out["recommended"] = o.recommended;
  out["fits"] = o.fits;
  out["warning"] = o.warning ? nlohmann::ordered_json(*o.warning) : nlohmann::ordered_json(nullptr);
  out["tested"] = o.tested;
  return out;
}

}  // namespace kavo::models
