/*
 * Creates the shared state and keeps track of the server process this app started. The child is
 * guarded by server_mutex_ and is swapped out under the lock, so slow work on it happens after the
 * lock is released.
 */
#include "ollama/state.h"

#include "host/log.h"

namespace kavo::ollama {

tl::expected<std::shared_ptr<OllamaState>, std::string> OllamaState::create(std::string base_url) {
  auto client = OllamaClient::create(std::move(base_url));
  if (!client) return tl::unexpected(client.error());
  return std::shared_ptr<OllamaState>(new OllamaState(std::move(*client)));
}

void OllamaState::record_server(platform::Child child) {
  std::optional<platform::Child> previous;
  {
    std::lock_guard lock(server_mutex_);
    previous = std::exchange(server_, std::move(child));
  }
  // `previous` is released here, outside the lock; it keeps running.
}

bool OllamaState::has_started_server() const {
  std::lock_guard lock(server_mutex_);
  return server_.has_value();
}

void OllamaState::stop_started_server(std::chrono::milliseconds grace) {
  std::optional<platform::Child> child;
  {
    std::lock_guard lock(server_mutex_);
    // Taking the child out means a second call finds nothing to stop, and terminate can use its
    // grace period without blocking other users of the lock.
    child = std::exchange(server_, std::nullopt);
  }
  if (!child) return;
  child->terminate(grace);
  log::get("kavo::ollama::commands")->info("stopped the Ollama server that Kavo started");
}

}  // namespace kavo::ollama
