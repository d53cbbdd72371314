#include "download/origins.h"

#include <cstdlib>

#include "host/app.h"

namespace kavo::download {

std::string DownloadOrigins::model_url(const std::string& catalogue_url) const {
  if (!models) return catalogue_url;
  auto scheme = catalogue_url.find("://");
  if (scheme == std::string::npos) return catalogue_url;
  auto path = catalogue_url.find('/', scheme + 3);
  std::string origin = *models;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + (path == std::string::npos ? std::string("/") : catalogue_url.substr(path));
}

DownloadOrigins DownloadOrigins::from_environment() {
  DownloadOrigins o;
  if (const char* m = std::getenv("KAVO_MODEL_ORIGIN"); m && *m) o.models = m;
  if (const char* i = std::getenv("KAVO_OLLAMA_INSTALLER_URL"); i && *i) o.ollama_installer_url = i;
  return o;
}

DownloadOrigins origins(host::AppHandle& app) {
  if (auto o = app.state().get<DownloadOrigins>()) return *o;
  return {};
}

}  // namespace kavo::download
