/*
 * Decides what may be passed to the desktop's opener: a page has to pass a byte-level URL test, an
 * installer a location and file-type test. Only then is a detached process started. Success means
 * that process started, not that a browser or package installer appeared.
 */
#include "updates/handoff.h"

#include <fmt/format.h>

#include "download/url_policy.h"
#include "platform/spawn.h"
#include "updates/check.h"

namespace kavo::updates {

namespace fs = std::filesystem;

namespace {

// `failure` is a format string with one {} for the spawn error. fmt::runtime skips the
// compile-time check, so a malformed one would throw only when a spawn fails.
tl::expected<void, std::string> xdg_open(const std::string& argument, const char* failure) {
  platform::SpawnOptions opts;
  opts.argv = {"xdg-open", argument};
  opts.detach = true;
  auto child = platform::spawn(opts);  // not waited for; reaped when it ends
  if (!child) return tl::unexpected(fmt::format(fmt::runtime(failure), child.error()));
  return {};
}

}  // namespace

bool release_page_allowed(std::string_view url, const std::string& web_origin) {
  // The closing slash refuses a repository whose name merely starts the same, for example with a
  // "2" added.
  std::string prefix = web_origin + "/" + kRepository + "/";
  if (!url.starts_with(prefix)) return false;
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch >= 0x7f || ch == '\\') return false;
  // Keeps the prefix's last slash, so the tested path starts with "/". Dots after "?" or "#" are
  // not path segments: for "/releases?x=../" only "/releases" is tested.
  std::string_view path = url.substr(prefix.size() - 1);
  return !download::has_dot_segment(path.substr(0, path.find_first_of("?#")));
}

tl::expected<void, std::string> open_page(const std::string& url, const std::string& web_origin) {
  if (!release_page_allowed(url, web_origin))
    return tl::unexpected(std::string("That is not a page of Kavo's releases."));
  return xdg_open(url, "could not open the browser: {}");
}

tl::expected<void, std::string> open_installer(const std::optional<fs::path>& installer,
                                               const fs::path& updates_folder) {
  if (!installer) return tl::unexpected(std::string("There is no downloaded update to install."));
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(updates_folder, ec);
  // Both sides are resolved, so a link in either folder path does not matter. The last !ec is
  // evaluated after the second call and covers its failure.
  bool in_folder = !ec && fs::weakly_canonical(installer->parent_path(), ec) == folder && !ec;
  // symlink_status does not follow a link, so a link bearing the installer's name is refused.
  if (!in_folder || !fs::is_regular_file(fs::symlink_status(*installer, ec)))
    return tl::unexpected(std::string("The downloaded update is no longer there. Please download it again."));
  return xdg_open(installer->string(), "could not start the installer: {}");
}

}  // namespace kavo::updates
