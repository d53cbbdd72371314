/*
 * Works out file locations from environment variables and /proc. One function computes the data
 * folder and a second creates it, while the two lookups of executables stand apart from both.
 * Nothing is cached, so each call sees the environment of that moment.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace kavo::platform {
namespace fs = std::filesystem;

tl::expected<fs::path, std::string> app_data_dir() {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    // With /data as XDG_DATA_HOME this is /data/com.quenlarkworks.kavo.
    return fs::path(xdg) / kBundleId;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return tl::unexpected(std::string("the HOME environment variable is not set"));
  if (home[0] != '/') return tl::unexpected(std::string("the HOME environment variable is not an absolute path"));
  return fs::path(home) / ".local" / "share" / kBundleId;
}

tl::expected<fs::path, std::string> ensure_app_data_dir() {
  auto dir = app_data_dir();
  if (!dir) return tl::unexpected("no app data directory: " + dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  // The check runs only when creation reported no error, so it cannot overwrite that error.
  if (!ec && !fs::is_directory(*dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return tl::unexpected("cannot create " + dir->string() + ": " + ec.message());
  return *dir;
}

tl::expected<fs::path, std::string> current_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected(ec.message());
  return p;
}

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view dirs(path);
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // Advances before any test, so the `continue` below cannot loop forever: "/usr/bin:/bin"
    // leaves "/bin".
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty element traditionally means the current folder; here it is skipped.
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    std::error_code ec;
    // The type check is needed because a folder can pass X_OK too.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace kavo::platform
