/*
 * Asks for the newest release, compares its version with the running one and builds the JSON
 * answer for the update check. The status is no-release, up-to-date or available; only the last
 * also hands back the release itself. A newer release is reported even when it cannot be installed
 * here, with the reason as text. Failed requests and unreadable versions come back as errors
 * instead.
 */
#include "updates/check.h"

#include <fmt/format.h>

#include "updates/version.h"

namespace kavo::updates {

namespace {
std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

std::optional<download::ReleaseAsset> pick_installer_asset(const std::vector<download::ReleaseAsset>& assets,
                                                           const std::string& arch) {
  if (arch != "amd64") return std::nullopt;
  // Two passes over the .deb files, so a name that states amd64 or x86_64 wins wherever it stands
  // in the list. Failing that, the first one naming neither aarch64 nor arm64 is taken, such as
  // "kavo.deb".
  std::vector<const download::ReleaseAsset*> candidates;
  for (const auto& a : assets)
    if (lower_ascii(a.name).ends_with(".deb")) candidates.push_back(&a);
  for (const auto* a : candidates)
    if (std::string n = lower_ascii(a->name); has(n, "amd64") || has(n, "x86_64")) return *a;
  for (const auto* a : candidates)
    if (std::string n = lower_ascii(a->name); !has(n, "aarch64") && !has(n, "arm64")) return *a;
  return std::nullopt;
}

std::string cut_code_points(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    // Stops at the start of the code point after the limit, so no UTF-8 sequence is cut in half:
    // "aéb" with limit 2 gives "aé", which is 3 bytes.
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

tl::expected<CheckResult, std::string> check_latest_release(const std::string& current, const CheckSettings& settings) {
  auto latest = download::fetch_latest_release(
      {settings.api_origin, kRepository, "Kavo-update-check", settings.connect_timeout_s, settings.total_timeout_s});
  if (!latest) return tl::unexpected(latest.error());
  // Having no release is a valid answer and comes before the version checks, so it is given even
  // if current cannot be parsed.
  if (!*latest) return CheckResult{{{"status", "no-release"}, {"current", current}}, std::nullopt};
  const download::Release& release = **latest;
  auto own = ReleaseVersion::parse(current);
  if (!own) return tl::unexpected(std::string("Kavo does not know its own version number."));
  auto theirs = ReleaseVersion::parse(release.tag_name);
  if (!theirs) return tl::unexpected(fmt::format("The newest release has an unusual name ({}).", release.tag_name));
  // "v1.4.0" is shown as "1.4.0".
  std::string latest_text = release.tag_name.substr(release.tag_name.find_first_not_of("vV") == std::string::npos
                                                        ? release.tag_name.size()
                                                        : release.tag_name.find_first_not_of("vV"));
  if (compare_release_versions(*theirs, *own) != std::strong_ordering::greater)
    return CheckResult{{{"status", "up-to-date"}, {"current", current}, {"latest", latest_text}}, std::nullopt};

  auto asset = pick_installer_asset(release.assets, settings.arch);
  // Stays null when the installer passes the checks below, and installable is derived from that.
  // The first check that fails sets the text; the missing-asset case comes first because the
  // others dereference the asset.
  nlohmann::ordered_json reason = nullptr;
  if (!asset)
    reason = "There is no installer for this computer in that release.";
  else if (!download::parse_asset_digest(*asset))
    reason = "The installer has no checksum to verify it with.";
  else if (!download::hosted_under_releases(asset->browser_download_url, settings.web_origin, kRepository))
    reason = "The installer is not hosted where Kavo expects it.";
  nlohmann::ordered_json size = nullptr;
  if (asset && asset->size > 0) size = asset->size;
  nlohmann::ordered_json check = {{"status", "available"},
                                  {"current", current},
                                  {"latest", latest_text},
                                  {"notes", cut_code_points(release.body.value_or(""), kNotesLimit)},
                                  {"page_url", release.html_url},
                                  {"installable", reason.is_null()},
                                  {"reason", reason},
                                  {"size_bytes", size}};
  return CheckResult{std::move(check), release};
}

}  // namespace kavo::updates
