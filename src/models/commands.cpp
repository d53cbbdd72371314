/*
 * Answers the pages' requests about hardware, tiers and models. Each command gathers what it needs
 * step by step and rejects with the text of the first step that fails. The catalogue is loaded
 * again on every call that uses it, so no pointer into it outlives a command. The three download
 * commands work together through the shared DownloadState: download_model_received records the id,
 * download_model reserves it, runs and releases it, and cancel_download reaches the run through
 * the same id.
 */
#include "models/commands.h"

#include <fmt/format.h>

#include "download/error.h"
#include "download/origins.h"
#include "host/log.h"
#include "models/catalog.h"
#include "models/catalog_source.h"
#include "models/folder.h"
#include "models/hardware.h"
#include "models/install.h"
#include "models/listing.h"
#include "models/llm_options.h"
#include "models/tier.h"
#include "settings/settings.h"

namespace kavo::models {

using host::json;

host::Answer get_hardware_profile(host::CommandContext&) {
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  return host::ok(to_json(*hw));
}

host::Answer select_model_tier(host::CommandContext& ctx) {
  auto catalog = load_model_catalog(ctx.app);
  if (!catalog) return host::reject(catalog.error());
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  TierAnswer answer = choose_tier(*hw, *catalog);
  // The user's chosen language model from the settings is applied only when a tier was found. Any
  // other kind of answer goes to the page unchanged.
  if (auto* choice = std::get_if<TierChoice>(&answer))
    answer = apply_llm_choice(*choice, *catalog, settings::current(ctx.app).llm.model_id);
  return host::ok(to_json(answer));
}

host::Answer llm_options_list(host::CommandContext& ctx) {
  auto catalog = load_model_catalog(ctx.app);
  if (!catalog) return host::reject(catalog.error());
  auto hw = app_hardware_profile();
  if (!hw) return host::reject(hw.error());
  auto rows = json::array();
  for (const LlmOption& o : llm_options(*hw, *catalog)) rows.push_back(to_json(o));
  return host::ok(std::move(rows));
}

host::Answer list_models(host::CommandContext& ctx) {
  auto catalog = load_model_catalog(ctx.app);
  if (!catalog) return host::reject(catalog.error());
  auto dir = models_dir();
  if (!dir) return host::reject(dir.error());
  return host::ok(model_listing(*catalog, *dir));
}

namespace {
// The body of a download whose run of `id` is reserved.
host::Answer download_reserved(host::CommandContext& ctx, const std::string& id, bool force,
                               const std::atomic<bool>& cancel) {
  auto catalog = load_model_catalog(ctx.app);
  if (!catalog) return host::reject(catalog.error());
  const ModelEntry* model = catalog->find(id);
  if (!model) return host::reject(fmt::format("unknown model '{}'", id));
  // Language models need no url or sha256 to pass the catalogue's checks, so an entry without them
  // is turned away here, before either optional is dereferenced below.
  if (!model->url || !model->sha256) return host::reject(fmt::format("model '{}' is not a downloadable file", id));
  auto dir = models_dir();
  if (!dir) return host::reject(dir.error());
  std::optional<std::string> failure;
  // An exception from the install becomes a failure text like any other, so control still returns
  // to download_model, which must release the id.
  try {
    auto url = download::origins(ctx.app).model_url(*model->url);
    if (auto r = install_model(ctx.app, id, url, *model->sha256, *dir, cancel, force); !r) failure = r.error();
  } catch (const std::exception& e) {
    failure = fmt::format("download task failed: {}", e.what());
  }
  if (failure) {
    // A cancel arrives as an ordinary error and is told apart only by its text, so install_model
    // has to pass that text on unaltered. The difference affects the log line alone; the page gets
    // a rejection in both cases.
    if (*failure == download::DownloadError::cancelled().text())
      log::get("kavo::download")->warn("model download {} cancelled", id);
    else
      log::get("kavo::download")->warn("model download {} failed: {}", id, *failure);
    return host::reject(*failure);
  }
  return host::ok();
}
}  // namespace

// `force` is left unnamed because the receipt only records the id; download_model receives the
// value itself.
host::Answer download_model_received(host::CommandContext& ctx, std::string id, std::optional<bool>) {
  auto state = ctx.state<DownloadState>("state");
  if (!state) return host::reject(state.error());
  if (!(*state)->receive(id)) return host::reject(fmt::format("'{}' is already downloading", id));
  return host::ok();
}

host::Answer download_model(host::CommandContext& ctx, std::string id, std::optional<bool> force) {
  auto state = ctx.state<DownloadState>("state");
  if (!state) return host::reject(state.error());
  // First of all, so the flag its receipt made, which a cancel may have set, is this call's.
  CancelFlag cancel = (*state)->reserve(id);
  // No flag means the id was not reserved for this call. It returns without a release, which would
  // otherwise end the run that holds the id.
  if (!cancel) return host::reject(fmt::format("'{}' is already downloading", id));
  // A missing `force` counts as false. The body is a separate function so that its many early
  // returns all lead back to the one release below; without it the id would go on counting as
  // downloading.
  auto answer = download_reserved(ctx, id, force.value_or(false), *cancel);
  (*state)->release(id);
  return answer;
}

// Only passes the request on and does not wait for the download to stop. The outcome is reported
// by download_model's own answer.
host::Answer cancel_download(host::CommandContext& ctx, std::string id) {
  auto state = ctx.state<DownloadState>("state");
  if (!state) return host::reject(state.error());
  (*state)->cancel(id);
  return host::ok();
}

}  // namespace kavo::models
