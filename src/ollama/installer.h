#pragma once
// Installing the language engine: ask the engine's releases API for its newest
// release, pick the Linux archive for this CPU, download it verified against
// the digest the API publishes, unpack it into a staging folder, check it, and
// move it into <app data>/Programs/Ollama. Nothing unverified is ever run.
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "download/downloader.h"
#include "download/releases.h"

namespace kavo::host {
class AppHandle;
}

namespace kavo::ollama {

inline constexpr const char* kEngineRepository = "ollama/ollama";

// A managed record of this type, when registered, replaces the defaults.
struct EngineInstallOptions {
  std::string arch = download::machine_arch();  // "amd64", "arm64" or "" (none fits)
  download::DownloaderOptions downloader;
};

// The engine's plain Linux archive for `arch`: "ollama-linux-<arch>" with
// ".tar.zst", else ".tgz", else ".tar.gz" (any letter case); none otherwise.
std::optional<download::ReleaseAsset> pick_engine_asset(const std::vector<download::ReleaseAsset>& assets,
                                                        const std::string& arch);

// The whole install; the answer is the installed executable's path.
tl::expected<std::string, std::string> install_ollama(host::AppHandle& app, bool consent);

}  // namespace kavo::ollama
