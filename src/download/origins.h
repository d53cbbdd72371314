#pragma once
// Where downloads come from. The defaults are the public hosts; a test or a
// local mirror points them elsewhere by registering its own record.
#include <optional>
#include <string>

namespace kavo::host {
class AppHandle;
}

namespace kavo::download {

struct DownloadOrigins {
  // Replaces the scheme and host of the catalogue's model URLs ("http://127.0.0.1:8080").
  std::optional<std::string> models;
  // The releases API and the site whose release downloads assets must come from.
  std::string releases_api = "https://api.github.com";
  std::string releases_web = "https://github.com";

  // The catalogue URL with its origin replaced when `models` is set.
  std::string model_url(const std::string& catalogue_url) const;

  // Defaults, overridden by KAVO_MODEL_ORIGIN, KAVO_RELEASES_API_ORIGIN and
  // KAVO_RELEASES_WEB_ORIGIN when set. A releases origin must be https, or
  // plain http on the loopback interface; another value is ignored with a warning.
  static DownloadOrigins from_environment();
};

// "https://host[:port]", or "http://" with 127.0.0.1, localhost or [::1]; no
// path, user info, query or fragment. Trailing "/" are allowed and dropped.
std::optional<std::string> release_origin(std::string value);

// The app's managed record, or the defaults when none is registered.
DownloadOrigins origins(host::AppHandle& app);

}  // namespace kavo::download
