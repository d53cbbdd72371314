#pragma once
// The app handle: what commands, hooks and handlers reach of the running app.
// The Qt host implements it; tests use a fake.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "host/kv_store.h"
#include "host/path_grants.h"
#include "host/state.h"
#include "host/task_pool.h"

namespace kavo::host {

using json = nlohmann::ordered_json;

// Event names: letters, digits, '-', '/', ':' and '_'; not empty.
bool valid_event_name(std::string_view name);

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  StateRegistry& state() { return state_; }
  // The paths the user handed to each page (dialogs, drops).
  PathGrants& path_grants() { return path_grants_; }
  virtual StoreRegistry& stores() = 0;
  virtual TaskPool& tasks() = 0;

  // Both queue to the main thread and never wait for it; callable from any thread.
  // The error is the text for an invalid event name.
  virtual tl::expected<void, std::string> emit(std::string_view event, const json& payload) = 0;
  virtual tl::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                  const json& payload) = 0;

  // Runs `fn` on the main thread soon; never waits.
  virtual void post(std::function<void()> fn) = 0;
  // Asks the event loop to end with `code`; the exit event follows.
  virtual void request_exit(int code) = 0;

 private:
  StateRegistry state_;
  PathGrants path_grants_;
};

}  // namespace kavo::host
