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
  std::string ollama_installer_url = "https://ollama.com/download/OllamaSetup.exe";

  // The catalogue URL with its origin replaced when `models` is set.
  std::string model_url(const std::string& catalogue_url) const;

  // Defaults, overridden by KAVO_MODEL_ORIGIN and KAVO_OLLAMA_INSTALLER_URL when set.
  static DownloadOrigins from_environment();
};

// The app's managed record, or the defaults when none is registered.
DownloadOrigins origins(host::AppHandle& app);

}  // namespace kavo::download
