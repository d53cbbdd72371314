/*
 * Installs one model in a fixed order: download the archive, unpack it into "<id>.extracting",
 * write the marker, swap the folder into place, delete the archive. Since the work is done in the
 * staging folder, a failure before the swap leaves an installed model as it was. The cancel flag
 * goes to the download alone; the later steps do not look at it. Errors come back as text.
 */
#include "models/install.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "download/progress_throttle.h"
#include "host/app.h"
#include "models/archive.h"
#include "models/catalog.h"
#include "models/folder.h"
#include "models/folder_swap.h"

namespace kavo::models {

namespace fs = std::filesystem;

namespace {
// Looks at the path itself with symlink_status, so a dangling link is still found and removed, and
// remove_all deletes a link without following it. A path that does not exist is a success.
tl::expected<void, std::string> remove_tree(const fs::path& dir) {
  std::error_code ec;
  if (fs::symlink_status(dir, ec).type() == fs::file_type::not_found) return {};
  fs::remove_all(dir, ec);
  if (ec) return tl::unexpected(fmt::format("cannot clean {}: {}", dir.string(), ec.message()));
  return {};
}
}  // namespace

tl::expected<void, std::string> install_model(host::AppHandle& app, const std::string& id, const std::string& url,
                                              const std::string& sha256, const fs::path& models,
                                              const std::atomic<bool>& cancel, bool force,
                                              download::DownloaderOptions options) {
  fs::path final_dir = models / id;
  // Comes before the installed check, because a stopped move may have left the whole model under
  // its put-aside name, and it would then be downloaded again.
  repair_interrupted_move(final_dir);
  if (!force && installed_model_dir(models, id)) return {};
  auto file_name = archive_file_name(url);
  if (!file_name) return tl::unexpected(std::string("unsupported archive type"));
  fs::path archive = models / "downloads" / *file_name;

  auto downloader = download::Downloader::create(std::move(options));
  if (!downloader) return tl::unexpected(downloader.error().text());
  download::ProgressThrottle throttle;
  // Reports the throttle does not admit are dropped, and a failed emit is ignored: progress never
  // decides the outcome of the install.
  auto progress = [&](uint64_t received, std::optional<uint64_t> total) {
    if (!throttle.admit(received, total)) return;
    (void)app.emit("download:progress",
                   {{"id", id}, {"received", received}, {"total", total ? host::json(*total) : host::json(nullptr)}});
  };
  if (auto r = downloader->download(url, archive, sha256, progress, cancel); !r)
    return tl::unexpected(r.error().text());
  (void)app.emit("download:progress", {{"id", id}, {"received", 0}, {"total", nullptr}, {"phase", "unpacking"}});

  // Files left by an earlier attempt would mix with the new ones, so the staging folder is cleared
  // first.
  fs::path staging = models / fmt::format("{}.extracting", id);
  if (auto r = remove_tree(staging); !r) return r;
  // A folder without its marker is a half-written install, of no use to keep;
  // an installed model stays in use until the new one is whole.
  if (!installed_model_dir(models, id))
    if (auto r = remove_tree(final_dir); !r) return r;
  // On failure the half-filled staging folder goes, and its own deletion errors are ignored so
  // that the extraction error is the one returned.
  if (auto r = extract_model_archive(archive, staging); !r) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    // An archive refused for what it holds would be refused again: it is not kept.
    if (r.error().kind == ExtractError::Kind::UnsafePath || r.error().kind == ExtractError::Kind::TooLarge)
      fs::remove(archive, ec);
    return tl::unexpected(r.error().text());
  }
  // Marked before the move, so the model's folder is never seen without its marker.
  std::ofstream marker(staging / kCompleteMarker);
  if (!marker) return tl::unexpected("cannot mark install complete: " + std::string(std::strerror(errno)));
  // Closed here so that no open file of ours is inside the folder while it is renamed.
  marker.close();
  if (auto ec = move_folder_into_place(staging, final_dir))
    return tl::unexpected("cannot finish install: " + ec.message());
  // The model is already in place, so an archive that cannot be deleted does not make the install
  // fail.
  std::error_code ec;
  fs::remove(archive, ec);
  return {};
}

}  // namespace kavo::models
