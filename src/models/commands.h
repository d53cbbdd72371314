#pragma once
// The model and hardware commands the pages call.
#include <optional>
#include <string>

#include "host/command.h"

namespace kavo::models {

host::Answer get_hardware_profile(host::CommandContext& ctx);
host::Answer select_model_tier(host::CommandContext& ctx);
host::Answer llm_options_list(host::CommandContext& ctx);
host::Answer list_models(host::CommandContext& ctx);

}  // namespace kavo::models
