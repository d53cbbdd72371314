/*
 * Turns a fresh release check into one verified installer on disk. The version, installability,
 * asset, digest and file name are all settled before the folder is removed, so a refusal on those
 * grounds leaves earlier files in place. The transfer comes last, and its errors are returned as
 * sentences for the user.
 */
#include "updates/download.h"

#include "download/progress_throttle.h"

namespace kavo::updates {

namespace fs = std::filesystem;

tl::expected<fs::path, std::string> download_installer(const std::string& current, const CheckSettings& settings,
                                                       const fs::path& folder, const std::atomic<bool>& cancel,
                                                       const UpdateProgressFn& progress,
                                                       download::DownloaderOptions options) {
  auto checked = check_latest_release(current, settings);
  if (!checked) return tl::unexpected(checked.error());
  const auto& check = checked->check;
  // The release is tested as well as the status, because the assets are read from it below.
  if (check["status"] != "available" || !checked->release)
    return tl::unexpected(std::string("There is no newer version to install."));
  // The check's own reason is preferred; the general sentence covers a reason that is not a
  // string.
  if (!check["installable"].get<bool>())
    return tl::unexpected(check["reason"].is_string() ? check["reason"].get<std::string>()
                                                      : std::string("This update cannot be installed here."));
  auto asset = pick_installer_asset(checked->release->assets, settings.arch);
  if (!asset) return tl::unexpected(std::string("There is no installer for this computer."));
  auto digest = download::parse_asset_digest(*asset);
  if (!digest) return tl::unexpected(std::string("The installer has no checksum."));
  // Folder parts of the name are dropped: the file lands in the updates folder only.
  std::string name = fs::path(asset->name).filename().string();
  // A name such as "pkg/" has an empty last part, and ".." would point at the folder's parent, so
  // neither can name a file inside the folder.
  if (name.empty() || name == "." || name == "..")
    return tl::unexpected(std::string("The installer has an unusual file name."));

  std::error_code ec;
  // Removes the folder itself along with earlier downloads. A failure is not fatal: ec is not read
  // and the download goes ahead.
  fs::remove_all(folder, ec);
  fs::path destination = folder / name;
  auto downloader = download::Downloader::create(std::move(options));
  if (!downloader) return tl::unexpected(downloader.error().text());
  download::ProgressThrottle throttle;
  auto report = [&](uint64_t received, std::optional<uint64_t> total) {
    // Reports the throttle turns away are dropped, not queued, so the values passed on may jump.
    if (throttle.admit(received, total)) progress(received, total);
  };
  auto done = downloader->download(asset->browser_download_url, destination, *digest, report, cancel);
  if (!done) {
    // Other errors, a cancel among them, keep their text unchanged, because download_update
    // compares it to recognise a cancel.
    if (done.error().kind == download::DownloadError::Kind::Corrupt)
      return tl::unexpected(
          std::string("The downloaded file did not match its checksum, so it was deleted. Please try again."));
    return tl::unexpected(done.error().text());
  }
  return destination;
}

}  // namespace kavo::updates
