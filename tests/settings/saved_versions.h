#pragma once
// What the unreadable-files helper saves in place of each user file.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "savings/ledger.h"
#include "settings/settings.h"

namespace kavo::testing::saved {

inline settings::Settings settings() {
  settings::Settings s;
  s.summon.threshold_ms = 650;
  return s;
}

inline std::vector<std::string> words() { return {"Kavo", "Xvfb"}; }

inline savings::Savings savings() {
  savings::Savings s;
  savings::add_record(s, 100, 30, 1700000000000);
  return s;
}

inline nlohmann::json setup_state() { return {{"version", 1}}; }

}  // namespace kavo::testing::saved
