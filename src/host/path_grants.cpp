/*
 * Keeps grants in a plain list under one mutex; finding and erasing happen under the same lock, so
 * two simultaneous takes cannot share one grant.
 */
#include "host/path_grants.h"

#include <algorithm>

namespace kavo::host {

void PathGrants::grant(std::string_view window, PathSource source, std::string path) {
  std::lock_guard lock(mutex_);
  grants_.push_back({std::string(window), source, std::move(path)});
}

bool PathGrants::take(std::string_view window, std::string_view path, const std::vector<PathSource>& sources) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) {
    return g.window == window && g.path == path && std::find(sources.begin(), sources.end(), g.source) != sources.end();
  });
  if (it == grants_.end()) return false;
  // Erases just the match found: a path granted twice can be taken twice.
  grants_.erase(it);
  return true;
}

void PathGrants::forget(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(grants_, [&](const Grant& g) { return g.window == window; });
}

}  // namespace kavo::host
