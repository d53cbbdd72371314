/*
 * Connects the page commands to the check, download and handoff code, turning their errors into
 * rejected answers. Download and install meet only in UpdateState: a successful download records
 * the installer's path there and the install reads it back, so a download must have succeeded
 * first. The same state holds the cancel flag, through which a cancel command reaches a download
 * started by another call.
 */
#include "updates/commands.h"

#include <fmt/format.h>

#include <thread>

#include "download/error.h"
#include "download/origins.h"
#include "host/app.h"
#include "host/log.h"
#include "platform/paths.h"
#include "updates/config.h"
#include "updates/download.h"
#include "updates/handoff.h"
#include "updates/state.h"

namespace kavo::updates {

namespace {

// Without a managed UpdateConfig the defaults apply, such as 10 s to connect and 20 s in total.
UpdateConfig config_of(host::AppHandle& app) {
  if (auto c = app.state().get<UpdateConfig>()) return *c;
  return {};
}

CheckSettings check_settings(host::AppHandle& app, const UpdateConfig& config) {
  auto origins = download::origins(app);
  // Filled by position, so the order must follow the fields of CheckSettings. Swapping the two
  // origins or the two timeouts would still compile.
  return {origins.releases_api, origins.releases_web, config.arch, config.connect_timeout_s, config.total_timeout_s};
}

tl::expected<std::filesystem::path, std::string> updates_folder() {
  auto data = platform::app_data_dir();
  if (!data) return tl::unexpected(fmt::format("no app data directory: {}", data.error()));
  return *data / "updates";
}

}  // namespace

host::Answer check_for_update(host::CommandContext& ctx) {
  auto config = config_of(ctx.app);
  auto result = check_latest_release(config.version, check_settings(ctx.app, config));
  if (!result) return host::reject(result.error());
  return host::ok(std::move(result->check));
}

// The recorded installer is cleared once the download slot is claimed. After a failed or cancelled
// download, install_update then finds nothing to open, rather than the path of an earlier file
// that the new download may have deleted.
host::Answer download_update(host::CommandContext& ctx) {
  auto state = ctx.state<UpdateState>("state");
  if (!state) return host::reject(state.error());
  // Claims the single download slot. From here end_download has to run before the command returns,
  // or later calls would be refused as already downloading.
  CancelFlag cancel = (*state)->start_download();
  if (!cancel) return host::reject("The update is already downloading.");
  (*state)->set_installer(std::nullopt);
  auto config = config_of(ctx.app);
  auto& app = ctx.app;
  // Holds the folder at first and the installer's path after the download. A folder error skips
  // the download and shares the failure handling below.
  tl::expected<std::filesystem::path, std::string> result = updates_folder();
  try {
    if (result)
      result = download_installer(
          config.version, check_settings(app, config), *result, *cancel,
          [&app](uint64_t received, std::optional<uint64_t> total) {
            (void)app.emit("update:progress",
                           {{"received", received}, {"total", total ? host::json(*total) : host::json(nullptr)}});
          },
          config.downloader);
  } catch (const std::exception& e) {
    // Turned into an ordinary error so that the slot is still released.
    result = tl::unexpected(fmt::format("download task failed: {}", e.what()));
  }
  (*state)->end_download();
  if (!result) {
    // Errors arrive as plain text, so a cancel is recognised by comparing sentences. It is still
    // rejected; only the log line differs.
    if (result.error() == download::DownloadError::cancelled().text())
      log::get("kavo::updates")->warn("update download cancelled");
    else
      log::get("kavo::updates")->warn("update download failed: {}", result.error());
    return host::reject(result.error());
  }
  (*state)->set_installer(*result);
  return host::ok();
}

// Sets the flag and returns without waiting; the download's own call reports the outcome. Also ok
// when nothing is running.
host::Answer cancel_update_download(host::CommandContext& ctx) {
  if (auto state = ctx.state<UpdateState>("state")) (*state)->cancel_download();
  return host::ok();
}

host::Answer install_update(host::CommandContext& ctx) {
  auto state = ctx.state<UpdateState>("state");
  if (!state) return host::reject(state.error());
  auto folder = updates_folder();
  if (!folder) return host::reject(folder.error());
  if (auto opened = open_installer((*state)->installer(), *folder); !opened) return host::reject(opened.error());
  log::get("kavo::updates")->info("update installer opened; quitting so it can replace Kavo");
  auto delay = config_of(ctx.app).quit_delay;
  // Waiting on a thread of its own lets the answer return first. The thread outlives this call, so
  // it captures the app and a copy of the delay, not ctx.
  std::thread([&app = ctx.app, delay] {
    std::this_thread::sleep_for(delay);
    app.request_exit(0);
  }).detach();
  return host::ok();
}

host::Answer open_release_page(host::CommandContext& ctx, std::string url) {
  if (auto opened = open_page(url, download::origins(ctx.app).releases_web); !opened)
    return host::reject(opened.error());
  return host::ok();
}

}  // namespace kavo::updates
