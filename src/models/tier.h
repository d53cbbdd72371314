#pragma once
// Which bundle of models this computer can run: a language model, a Whisper
// accuracy model and a live speech model, picked from the catalogue's tiers.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "models/catalog.h"
#include "models/hardware.h"

namespace kavo::models {

inline constexpr uint64_t kGiB = 1073741824;
inline constexpr uint32_t kMinRamGb = 6;

struct TierChoice {
  std::string id;
  std::string llm_model_id;
  std::string llm_tag;
  std::string stt_final_model_id;
  std::string stt_stream_model_id;
  uint64_t installed_bytes = 0;
  uint64_t disk_needed_bytes = 0;
  uint64_t memory_needed_bytes = 0;
};

struct RamTooLow {
  uint32_t ram_gb = 0;
  uint32_t min_gb = kMinRamGb;
};
struct DiskTooSmall {
  uint64_t needed_bytes = 0;
  uint64_t available_bytes = 0;
};
struct DoesNotFit {
  uint64_t memory_needed_bytes = 0;
  uint64_t budget_bytes = 0;
};
using RefusalWhy = std::variant<RamTooLow, DiskTooSmall, DoesNotFit>;

struct TierRefusal {
  RefusalWhy why;
};

using TierAnswer = std::variant<TierChoice, TierRefusal>;

// bytes / 2^30 rounded half away from zero, clamped to 32 bits.
uint32_t whole_gib(uint64_t bytes);
// The memory a language model may use: max(0.8 x VRAM of an NVIDIA card, 0.5 x RAM).
uint64_t memory_budget(const HardwareProfile& hw);
// 1.5 x installed, rounded up.
uint64_t disk_needed(uint64_t installed_bytes);

TierAnswer choose_tier(const HardwareProfile& hw, const ModelCatalog& catalog);
std::string tier_refusal_text(const RefusalWhy& why);

// Puts the user's chosen language model into a choice when the catalogue holds
// it as a sized, tagged language model; otherwise the choice is unchanged.
TierChoice apply_llm_choice(TierChoice choice, const ModelCatalog& catalog, const std::optional<std::string>& model_id);

nlohmann::ordered_json to_json(const TierAnswer& answer);

}  // namespace kavo::models
