/*
 * Looks for the speech library in a short list of places, opens it with dlopen and fills a table
 * of function pointers by symbol name. load_library is the cached entry: under its lock it passes
 * library_candidates to load_library_from, which takes the first file that opens and has the whole
 * table. Candidates that fail to open or lack a function are logged and skipped, so the caller
 * sees one general error. The table stays usable because a successful handle is not closed.
 */
#include "stt/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "host/log.h"
#include "platform/paths.h"

namespace kavo::stt {
namespace {

auto logger() { return kavo::log::get("kavo::stt"); }

// F comes from the Api member, so the cast takes on that member's signature; dlsym cannot check it
// against the library. Only the first absent name is kept in missing, and lookups go on after it.
template <class F>
bool bind(void* handle, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  if (!out && missing.empty()) missing = name;
  return out != nullptr;
}

// Resolves every function; the name of the first missing one otherwise.
std::string bind_all(void* h, sherpa::Api& a) {
  // A new Api member needs a line here; without one it stays null, as make_shared zeroes the
  // table, and the library is still accepted.
  std::string missing;
  bind(h, "SherpaOnnxGetVersionStr", a.GetVersionStr, missing);
  bind(h, "SherpaOnnxCreateOnlineRecognizer", a.CreateOnlineRecognizer, missing);
  bind(h, "SherpaOnnxDestroyOnlineRecognizer", a.DestroyOnlineRecognizer, missing);
  bind(h, "SherpaOnnxCreateOnlineStream", a.CreateOnlineStream, missing);
  bind(h, "SherpaOnnxDestroyOnlineStream", a.DestroyOnlineStream, missing);
  bind(h, "SherpaOnnxOnlineStreamAcceptWaveform", a.OnlineStreamAcceptWaveform, missing);
  bind(h, "SherpaOnnxIsOnlineStreamReady", a.IsOnlineStreamReady, missing);
  bind(h, "SherpaOnnxDecodeOnlineStream", a.DecodeOnlineStream, missing);
  bind(h, "SherpaOnnxGetOnlineStreamResultAsJson", a.GetOnlineStreamResultAsJson, missing);
  bind(h, "SherpaOnnxDestroyOnlineStreamResultJson", a.DestroyOnlineStreamResultJson, missing);
  bind(h, "SherpaOnnxOnlineStreamIsEndpoint", a.OnlineStreamIsEndpoint, missing);
  bind(h, "SherpaOnnxOnlineStreamReset", a.OnlineStreamReset, missing);
  bind(h, "SherpaOnnxOnlineStreamInputFinished", a.OnlineStreamInputFinished, missing);
  bind(h, "SherpaOnnxCreateOfflineRecognizer", a.CreateOfflineRecognizer, missing);
  bind(h, "SherpaOnnxDestroyOfflineRecognizer", a.DestroyOfflineRecognizer, missing);
  bind(h, "SherpaOnnxCreateOfflineStream", a.CreateOfflineStream, missing);
  bind(h, "SherpaOnnxDestroyOfflineStream", a.DestroyOfflineStream, missing);
  bind(h, "SherpaOnnxAcceptWaveformOffline", a.AcceptWaveformOffline, missing);
  bind(h, "SherpaOnnxDecodeOfflineStream", a.DecodeOfflineStream, missing);
  bind(h, "SherpaOnnxGetOfflineStreamResultAsJson", a.GetOfflineStreamResultAsJson, missing);
  bind(h, "SherpaOnnxDestroyOfflineStreamResultJson", a.DestroyOfflineStreamResultJson, missing);
  return missing;
}

}  // namespace

std::vector<std::filesystem::path> library_candidates() {
  std::vector<std::filesystem::path> out;
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv(kLibraryDirVar); dir && *dir)
    out.push_back(std::filesystem::path(dir) / kLibraryName);
  if (auto exe = platform::current_exe()) out.push_back(exe->parent_path() / kLibraryName);
#ifdef KAVO_SHERPA_BUILD_DIR
  out.push_back(std::filesystem::path(KAVO_SHERPA_BUILD_DIR) / kLibraryName);
#endif
  return out;
}

tl::expected<std::shared_ptr<const sherpa::Api>, std::string> load_library_from(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Kept open for the rest of the run: recognizers may live until exit.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves undefined symbols at open, so a missing dependency shows here and not in
    // the middle of a take.
    if (!handle) {
      logger()->warn("cannot load {}: {}", path.string(), dlerror());
      continue;
    }
    auto api = std::make_shared<sherpa::Api>();
    if (auto missing = bind_all(handle, *api); !missing.empty()) {
      logger()->warn("{} lacks {}", path.string(), missing);
      dlclose(handle);
      continue;
    }
    logger()->info("speech library {} loaded from {}", api->GetVersionStr(), path.string());
    return api;
  }
  logger()->warn("no usable {} found", kLibraryName);
  return tl::unexpected(std::string(kLibraryMissing));
}

tl::expected<std::shared_ptr<const sherpa::Api>, std::string> load_library() {
  static std::mutex mutex;
  static std::shared_ptr<const sherpa::Api> loaded;
  std::lock_guard lock(mutex);
  if (loaded) return loaded;
  auto api = load_library_from(library_candidates());
  // Only success is remembered: after a failure the next call searches again, so a library
  // installed meanwhile can be found without a restart.
  if (api) loaded = *api;
  return api;
}

}  // namespace kavo::stt
