/*
 * Chooses a bundle of models from a hardware profile and the catalogue, without measuring anything
 * itself. choose_tier tries the tiers from last to first and returns the first that passes the
 * eligibility, memory and disk tests, or else a refusal with its reason. apply_llm_choice can then
 * exchange the language model in a choice and work out its sums again, and to_json and
 * tier_refusal_text put the answer into words. Byte sums stop at the 64-bit maximum, so a huge
 * size cannot wrap round and look small.
 */
#include "models/tier.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kavo::models {

namespace {

// Converting a double outside the target's range is undefined, hence the two guards. `!(v > 0)`
// also catches NaN, and the literal rounds to 2^64 as a double, so >= stops the first value that
// does not fit.
uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

uint64_t add_sat(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

uint32_t whole_gib(uint64_t bytes) {
  // Rounding lets a machine that reports a little less than its nominal memory pass: 15.6 GiB
  // counts as 16, and 5.5 GiB as 6.
  double gb = std::round(static_cast<double>(bytes) / static_cast<double>(kGiB));
  if (gb >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(gb);
}

// Takes the larger share, not the sum: an 8 GiB card with 32 GiB of RAM gives max(6.4, 16) = 16
// GiB.
uint64_t memory_budget(const HardwareProfile& hw) {
  uint64_t gpu_share = hw.gpu.nvidia() ? saturating_u64(0.8 * static_cast<double>(hw.gpu.vram_bytes)) : 0;
  uint64_t ram_share = saturating_u64(0.5 * static_cast<double>(hw.ram_bytes));
  return std::max(gpu_share, ram_share);
}

uint64_t disk_needed(uint64_t installed_bytes) {
  return saturating_u64(std::ceil(1.5 * static_cast<double>(installed_bytes)));
}

TierAnswer choose_tier(const HardwareProfile& hw, const ModelCatalog& catalog) {
  uint32_t ram_gb = whole_gib(hw.ram_bytes);
  // Comes before the tiers are looked at, so a large graphics card does not make up for too little
  // RAM.
  if (ram_gb < kMinRamGb) return TierRefusal{RamTooLow{ram_gb, kMinRamGb}};
  uint64_t budget = memory_budget(hw);
  uint32_t vram_gb = whole_gib(hw.gpu.vram_bytes);
  // Overwritten by each tier that fails on memory or disk, so in the end it describes the lowest
  // tier tried.
  std::optional<RefusalWhy> last;
  const auto& tiers = catalog.llm_tiers;
  // The test reads i before the decrement, so the body sees size - 1 down to 0 and an empty list
  // is not entered; an unsigned `i >= 0` would never end.
  for (size_t i = tiers.size(); i-- > 0;) {
    const TierEntry& tier = tiers[i];
    // The first tier is open to every computer that got this far; a higher one needs enough RAM,
    // or an NVIDIA card that meets a stated VRAM minimum. A tier skipped here leaves no reason in
    // `last`.
    bool eligible =
        i == 0 || ram_gb >= tier.min_ram_gb || (hw.gpu.nvidia() && tier.min_vram_gb && vram_gb >= *tier.min_vram_gb);
    if (!eligible) continue;
    const ModelEntry* llm = catalog.find(tier.llm_model_id);
    const ModelEntry* final_model = catalog.find(tier.stt_final_model_id);
    const ModelEntry* stream = catalog.find(tier.stt_stream_model_id);
    if (!llm || !final_model || !stream) continue;  // a validated catalogue never gets here
    uint64_t llm_size = llm->size_bytes.value_or(0);
    uint64_t memory_needed = add_sat(llm_size, kGiB);
    if (memory_needed > budget) {
      last = DoesNotFit{memory_needed, budget};
      continue;
    }
    // The language model counts with its size_bytes, the speech models with their installed_bytes.
    // 4 GB + 0.5 GB + 0.5 GB makes 5 GB, which asks for 7.5 GB of free disk.
    uint64_t installed =
        add_sat(add_sat(llm_size, final_model->installed_bytes.value_or(0)), stream->installed_bytes.value_or(0));
    uint64_t disk = disk_needed(installed);
    if (hw.free_disk_bytes < disk) {
      last = DiskTooSmall{disk, hw.free_disk_bytes};
      continue;
    }
    return TierChoice{tier.id, llm->id,      llm->ollama_tag.value_or(""), final_model->id, stream->id, installed,
                      disk,    memory_needed};
  }
  if (last) return TierRefusal{*last};
  // Reached when no tier left a reason, as with an empty tier list; the needed memory is then
  // given as 0.
  return TierRefusal{DoesNotFit{0, budget}};
}

std::string tier_refusal_text(const RefusalWhy& why) {
  // Decimal gigabytes: 5368709120 bytes prints as "5.4".
  auto gb = [](uint64_t bytes) { return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e9); };
  if (auto* r = std::get_if<RamTooLow>(&why))
    return fmt::format("This computer has {} GB of memory; Kavo needs at least {} GB.", r->ram_gb, r->min_gb);
  if (auto* d = std::get_if<DiskTooSmall>(&why))
    return fmt::format("Kavo needs about {} GB of free disk space for its models; only {} GB is free.",
                       gb(d->needed_bytes), gb(d->available_bytes));
  const auto& f = std::get<DoesNotFit>(why);
  return fmt::format("The smallest language model needs about {} GB of memory but only {} GB can be used.",
                     gb(f.memory_needed_bytes), gb(f.budget_bytes));
}

TierChoice apply_llm_choice(TierChoice choice, const ModelCatalog& catalog,
                            const std::optional<std::string>& model_id) {
  if (!model_id) return choice;
  const ModelEntry* chosen = catalog.find(*model_id);
  if (!chosen || chosen->kind != ModelKind::Llm || !chosen->ollama_tag || !chosen->size_bytes) return choice;
  // Takes the tier's own language model out of the total and puts the chosen one in: 5 GB with a 4
  // GB model exchanged for a 2 GB one gives 3 GB, and 4.5 GB of disk. The subtraction stops at 0
  // because unsigned values would wrap. The tier id and speech models stay, and the new sums are
  // not compared with the budget or the free disk here.
  uint64_t installed = choice.installed_bytes;
  if (const ModelEntry* tier_llm = catalog.find(choice.llm_model_id); tier_llm && tier_llm->size_bytes)
    installed = installed > *tier_llm->size_bytes ? installed - *tier_llm->size_bytes : 0;
  installed = add_sat(installed, *chosen->size_bytes);
  choice.installed_bytes = installed;
  choice.disk_needed_bytes = disk_needed(installed);
  choice.memory_needed_bytes = add_sat(*chosen->size_bytes, kGiB);
  choice.llm_model_id = chosen->id;
  choice.llm_tag = *chosen->ollama_tag;
  return choice;
}

// The "result" member tells the two shapes apart: "tier" carries the choice, "unsupported" carries
// the figures under "why" and a sentence under "reason".
nlohmann::ordered_json to_json(const TierAnswer& answer) {
  nlohmann::ordered_json out;
  if (auto* c = std::get_if<TierChoice>(&answer)) {
    out["result"] = "tier";
    out["id"] = c->id;
    out["llm_model_id"] = c->llm_model_id;
    out["llm_tag"] = c->llm_tag;
    out["stt_final_model_id"] = c->stt_final_model_id;
    out["stt_stream_model_id"] = c->stt_stream_model_id;
    out["installed_bytes"] = c->installed_bytes;
    out["disk_needed_bytes"] = c->disk_needed_bytes;
    out["memory_needed_bytes"] = c->memory_needed_bytes;
    return out;
  }
  const auto& why = std::get<TierRefusal>(answer).why;
  nlohmann::ordered_json w;
  if (auto* r = std::get_if<RamTooLow>(&why)) {
    w["kind"] = "ram-too-low";
    w["ram_gb"] = r->ram_gb;
    w["min_gb"] = r->min_gb;
  } else if (auto* d = std::get_if<DiskTooSmall>(&why)) {
    w["kind"] = "disk-too-small";
    w["needed_bytes"] = d->needed_bytes;
    w["available_bytes"] = d->available_bytes;
  } else {
    const auto& f = std::get<DoesNotFit>(why);
    w["kind"] = "does-not-fit";
    w["memory_needed_bytes"] = f.memory_needed_bytes;
    w["budget_bytes"] = f.budget_bytes;
  }
  out["result"] = "unsupported";
  out["why"] = std::move(w);
  out["reason"] = tier_refusal_text(why);
  return out;
}

}  // namespace kavo::models
