#include "models/commands.h"

#include "models/catalog.h"
#include "models/folder.h"
#include "models/hardware.h"
#include "models/listing.h"
#include "models/llm_options.h"
#include "models/tier.h"
#include "settings/settings.h"

namespace kavo::models {

using host::json;

host::Answer get_hardware_profile(host::CommandContext&) {
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  return host::ok(json(to_json(*hw)));
}

host::Answer select_model_tier(host::CommandContext& ctx) {
  auto catalog = load_model_catalog();
  if (!catalog) return host::reject(catalog.error());
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  TierAnswer answer = choose_tier(*hw, *catalog);
  if (auto* choice = std::get_if<TierChoice>(&answer))
    answer = apply_llm_choice(*choice, *catalog, settings::current(ctx.app).llm.model_id);
  return host::ok(json(to_json(answer)));
}

host::Answer llm_options_list(host::CommandContext&) {
  auto catalog = load_model_catalog();
  if (!catalog) return host::reject(catalog.error());
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  auto rows = json::array();
  for (const LlmOption& o : llm_options(*hw, *catalog)) rows.push_back(json(to_json(o)));
  return host::ok(std::move(rows));
}

host::Answer list_models(host::CommandContext&) {
  auto catalog = load_model_catalog();
  if (!catalog) return host::reject(catalog.error());
  auto dir = models_dir();
  if (!dir) return host::reject(dir.error());
  return host::ok(json(model_listing(*catalog, *dir)));
}

}  // namespace kavo::models
