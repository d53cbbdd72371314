/*
 * Fetches the newest engine release and installs it under the app data folder. Control passes
 * through a chain of checks, and each failure ends the install with a text for the user: consent,
 * release, matching archive, digest and download address come before the download, then unpacking
 * into a staging folder and a check of the program inside. Only after that is the staging folder
 * renamed over the earlier install, so the working engine stays untouched until the new one is
 * complete. Progress and phase events share one id.
 */
#include "ollama/installer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "download/origins.h"
#include "download/progress_throttle.h"
#include "host/app.h"
#include "host/log.h"
#include "models/archive.h"
#include "ollama/server.h"
#include "platform/paths.h"

namespace kavo::ollama {

namespace fs = std::filesystem;

namespace {
constexpr const char* kProgressId = "ollama-installer";

// Changes only A to Z, whatever the locale: 'A' is 65 and becomes 97, 'a'.
std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}

tl::unexpected<std::string> failed(const std::string& why) {
  return tl::unexpected("Installing Ollama failed: " + why);
}

tl::unexpected<std::string> not_trusted(const std::string& why) {
  return tl::unexpected(
      fmt::format("The downloaded installer did not pass the security check ({}), so it was not installed.", why));
}

// Replaces `target` with `staging`; an earlier install is kept until the new one is in place.
tl::expected<void, std::string> move_into_place(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  fs::path old = target.parent_path() / ".Ollama-old";
  // Clears what an interrupted install may have left, since a folder cannot be renamed onto one
  // that is not empty.
  fs::remove_all(old, ec);
  // symlink_status looks at the link itself, so a link whose destination is gone still counts as
  // an earlier install and is moved aside.
  bool had_old = fs::exists(fs::symlink_status(target, ec));
  if (had_old) {
    fs::rename(target, old, ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", target.string(), ec.message()));
  }
  // Both paths lie in the same parent folder, so this is a plain rename and the target never holds
  // a half-copied install.
  fs::rename(staging, target, ec);
  if (ec) {
    // The text is built first because putting the old install back reuses ec and would overwrite
    // the reason.
    std::string why = fmt::format("{}: {}", target.string(), ec.message());
    if (had_old) fs::rename(old, target, ec);
    return tl::unexpected(why);
  }
  fs::remove_all(old, ec);
  return {};
}

// Everything of the install but the download folder's removal.
tl::expected<std::string, std::string> fetch_and_install(host::AppHandle& app, bool consent, const fs::path& data,
                                                         const fs::path& folder) {
  EngineInstallOptions options;
  if (auto managed = app.state().get<EngineInstallOptions>()) options = *managed;
  fs::path programs = data / "Programs";
  fs::path staging = programs / ".Ollama-staging";

  auto downloader = download::Downloader::create(options.downloader);
  if (!downloader) return tl::unexpected(downloader.error().text());
  // Consent is required before the release is looked up or anything is downloaded.
  if (!consent) return tl::unexpected(std::string("Installing Ollama needs your permission first."));

  // Only what the releases API vouches for is fetched: a digest to verify it
  // with, and a URL under the engine's own release downloads.
  auto origins = download::origins(app);
  auto latest = download::fetch_latest_release({origins.releases_api, kEngineRepository, "Kavo"});
  if (!latest) return tl::unexpected(latest.error());
  // The lookup has three outcomes: an error, success without a release, and a release.
  if (!*latest) return tl::unexpected(std::string("There is no Ollama release to install."));
  auto asset = pick_engine_asset((*latest)->assets, options.arch);
  if (!asset)
    return tl::unexpected(std::string("There is no Ollama download for this computer in the newest release."));
  auto digest = download::parse_asset_digest(*asset);
  if (!digest) return not_trusted("the download has no checksum to verify it with");
  if (!download::hosted_under_releases(asset->browser_download_url, origins.releases_web, kEngineRepository))
    return not_trusted("the download is not hosted where Kavo expects it");

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(ec.message());
  fs::path archive = folder / asset->name;  // one of the fixed names pick_engine_asset accepts

  std::atomic<bool> cancel{false};  // the engine download is never cancelled
  download::ProgressThrottle throttle;
  auto progress = [&](uint64_t received, std::optional<uint64_t> total) {
    // Reports the throttle does not admit are dropped, which keeps a fast download from flooding
    // the app with events.
    if (!throttle.admit(received, total)) return;
    (void)app.emit(
        "download:progress",
        {{"id", kProgressId}, {"received", received}, {"total", total ? host::json(*total) : host::json(nullptr)}});
  };
  // Phase events bypass the throttle, so each change of step is sent.
  auto phase = [&](const char* name) {
    (void)app.emit("download:progress", {{"id", kProgressId}, {"received", 0}, {"total", nullptr}, {"phase", name}});
  };
  // A failed download returns without cleaning up, so a partial archive can be resumed by the next
  // attempt.
  if (auto r = downloader->download(asset->browser_download_url, archive, *digest, progress, cancel); !r)
    return tl::unexpected(r.error().text());

  // From here on nothing is left behind on failure: not the archive, not the staging folder.
  auto clean = [&] {
    fs::remove(archive, ec);
    fs::remove_all(staging, ec);
  };
  phase("unpacking");
  // Remains of an earlier staging folder must not mix with the newly unpacked files.
  fs::remove_all(staging, ec);
  if (auto r = models::extract_engine_archive(archive, staging); !r) {
    clean();
    if (r.error().kind == models::ExtractError::Kind::UnsafePath)
      return not_trusted(fmt::format("the archive holds an unsafe entry: {}", r.error().detail));
    return failed(r.error().text());
  }
  phase("verifying");
  fs::path exe = staging / "bin" / "ollama";
  // The program has to be a regular file that this user may execute; a symbolic link in its place
  // is refused because symlink_status does not follow it.
  if (!fs::is_regular_file(fs::symlink_status(exe, ec)) || ::access(exe.c_str(), X_OK) != 0) {
    clean();
    return failed("the downloaded archive has no bin/ollama program");
  }
  phase("installing");
  auto placed = move_into_place(staging, programs / "Ollama");
  // After a successful move the staging path no longer exists, so this removes just the archive;
  // after a failed one it removes both.
  clean();
  if (!placed) return failed(placed.error());
  log::get("kavo::ollama::installer")
      ->info("installed Ollama {} from {}", (*latest)->tag_name, asset->browser_download_url);
  return (programs / "Ollama" / "bin" / "ollama").string();
}

}  // namespace

tl::expected<std::string, std::string> install_ollama(host::AppHandle& app, bool consent) {
  auto data = platform::app_data_dir();
  if (!data) return tl::unexpected(data.error());
  fs::path folder = *data / "downloads" / "ollama-installer";
  auto installed = fetch_and_install(app, consent, *data, folder);
  // The folder and its parent go when empty; a partial download stays for the next attempt to resume.
  std::error_code ec;
  // fs::remove deletes a folder only when it is empty. With a partial archive inside, both calls
  // fail and their errors are ignored on purpose.
  fs::remove(folder, ec);
  fs::remove(folder.parent_path(), ec);
  return installed;
}

// The suffix loop is the outer one, so the format decides and not the order of the assets: given
// "ollama-linux-amd64.tgz" followed by "ollama-linux-amd64.tar.zst", the second is picked. The
// whole name has to match, so "ollama-linux-amd64-extra.tgz" is passed over. Asset names are
// lower-cased but arch is not, so arch must already be lower case.
std::optional<download::ReleaseAsset> pick_engine_asset(const std::vector<download::ReleaseAsset>& assets,
                                                        const std::string& arch) {
  if (arch.empty()) return std::nullopt;
  for (const char* suffix : {".tar.zst", ".tgz", ".tar.gz"})
    for (const auto& a : assets)
      if (lower_ascii(a.name) == "ollama-linux-" + arch + suffix) return a;
  return std::nullopt;
}

}  // namespace kavo::ollama
