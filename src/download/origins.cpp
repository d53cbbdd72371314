/*
 * Decides which servers downloads and release lookups go to, letting environment variables replace
 * the built-in origins. Release overrides pass through release_origin, and a refused one leaves
 * the default in place with a warning.
 */
#include "download/origins.h"

#include <cstdlib>

#include "download/url_policy.h"
#include "host/app.h"
#include "host/log.h"

namespace kavo::download {

std::string DownloadOrigins::model_url(const std::string& catalogue_url) const {
  if (!models) return catalogue_url;
  auto scheme = catalogue_url.find("://");
  if (scheme == std::string::npos) return catalogue_url;
  // The search starts behind the three characters of "://", so it finds the slash that opens the
  // path. A path of /a/b.bin is kept unchanged behind the new origin.
  auto path = catalogue_url.find('/', scheme + 3);
  std::string origin = *models;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + (path == std::string::npos ? std::string("/") : catalogue_url.substr(path));
}

std::optional<std::string> release_origin(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  bool https = value.starts_with("https://");
  if (!https && !value.starts_with("http://")) return std::nullopt;
  // 8 and 7 are the lengths of the two scheme prefixes.
  std::string authority = value.substr(https ? 8 : 7);
  // Only a host with an optional port may remain; a path, query, fragment, user part or space is
  // refused.
  if (authority.empty() || authority.find_first_of("/?#@\\ ") != std::string::npos) return std::nullopt;
  if (!allowed_origin(value)) return std::nullopt;
  return value;
}

DownloadOrigins DownloadOrigins::from_environment() {
  DownloadOrigins o;
  if (const char* m = std::getenv("KAVO_MODEL_ORIGIN"); m && *m) o.models = m;
  auto releases = [](const char* name, std::string& slot) {
    const char* v = std::getenv(name);
    if (!v || !*v) return;
    if (auto origin = release_origin(v))
      slot = *origin;
    else
      log::get("kavo::download")->warn("{} is not an https origin (or http on loopback); ignored", name);
  };
  releases("KAVO_RELEASES_API_ORIGIN", o.releases_api);
  releases("KAVO_RELEASES_WEB_ORIGIN", o.releases_web);
  return o;
}

DownloadOrigins origins(host::AppHandle& app) {
  if (auto o = app.state().get<DownloadOrigins>()) return *o;
  return {};
}

}  // namespace kavo::download
