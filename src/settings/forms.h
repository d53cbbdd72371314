#pragma once
// The two JSON forms of the settings record: the IPC form (members in
// declaration order, for answers and `settings:changed`) and the stored form
// (members sorted by name, as settings.json holds it).
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "settings/settings.h"

namespace kavo::settings {

// "longpress-k" or "chord".
std::string_view mode_text(SummonMode mode);
std::optional<SummonMode> mode_from_text(std::string_view text);
// "LongpressK" or "Chord", as log lines print the mode.
std::string_view mode_debug_name(SummonMode mode);

nlohmann::ordered_json to_ipc_json(const Settings& s);
nlohmann::json to_stored_json(const Settings& s);

}  // namespace kavo::settings
