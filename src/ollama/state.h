#pragma once
// The managed record of the local model server: its client, the server process
// this app started (if any), and the model pulls that are running.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "host/cancellable_runs.h"
#include "ollama/client.h"
#include "platform/spawn.h"

namespace kavo::ollama {

using host::CancelFlag;

class OllamaState {
 public:
  // The state for `base_url`; the error is the HTTP client's description.
  static tl::expected<std::shared_ptr<OllamaState>, std::string> create(std::string base_url = kBaseUrl);

  const OllamaClient& client() const { return client_; }
  const std::string& base_url() const { return client_.base_url(); }

  // Records the server this app started, replacing (not stopping) an earlier one.
  void record_server(platform::Child child);
  bool has_started_server() const;
  // Stops the recorded server and its process group, waiting at most `grace`
  // for it to end by itself before it is killed. For the exit handler.
  void stop_started_server(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // The pulls by tag, from the receipt of the ollama_pull call until it ends
  // (see host::CancellableRuns).
  bool receive_pull(const std::string& tag) { return pulls_.receive(tag); }
  // The cancel flag of this pull of `tag` (its receipt's), or null when another runs.
  CancelFlag reserve_pull(const std::string& tag) { return pulls_.reserve(tag); }
  void release_pull(const std::string& tag) { pulls_.release(tag); }
  void cancel_pull(const std::string& tag) { pulls_.cancel(tag); }

 private:
  explicit OllamaState(OllamaClient client) : client_(std::move(client)) {}
  OllamaClient client_;
  mutable std::mutex server_mutex_;
  std::optional<platform::Child> server_;
  host::CancellableRuns pulls_;
};

}  // namespace kavo::ollama
