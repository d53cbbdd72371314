#pragma once
// One row per catalogue language model for the settings screen: its size, the
// memory it needs, whether it fits this computer and whether it is recommended.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "models/catalog.h"
#include "models/hardware.h"

namespace kavo::models {

struct LlmOption {
  std::string id;
  std::string tag;
  uint64_t size_bytes = 0;
  uint64_t memory_needed_bytes = 0;
  bool recommended = false;
  bool fits = false;
  std::optional<std::string> warning;
  bool tested = false;
};

// Rows sorted by size, smallest first; equal sizes keep catalogue order.
std::vector<LlmOption> llm_options(const HardwareProfile& hw, const ModelCatalog& catalog);

nlohmann::ordered_json to_json(const LlmOption& option);

}  // namespace kavo::models
