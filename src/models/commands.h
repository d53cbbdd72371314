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
host::Answer download_model(host::CommandContext& ctx, std::string id, std::optional<bool> force);
// download_model's receipt: from then on `id` is downloading, so a cancel finds it.
host::Answer download_model_received(host::CommandContext& ctx, std::string id, std::optional<bool> force);
host::Answer cancel_download(host::CommandContext& ctx, std::string id);

}  // namespace kavo::models
