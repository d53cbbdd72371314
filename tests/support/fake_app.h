#pragma once
// An app handle for tests: events are recorded, stores live in a temporary
// folder, posted work runs at once on the calling thread.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/app.h"
#include "support/temp_dir.h"

namespace kavo::testing {

struct SentEvent {
  std::string target;  // empty: every page
  std::string event;
  kavo::host::json payload;
};

class FakeApp : public host::AppHandle {
 public:
  FakeApp() : stores_([this] { return tl::expected<std::filesystem::path, std::string>(dir.path()); }) {}

  TempDir dir;
  host::StoreRegistry& stores() override { return stores_; }
  host::TaskPool& tasks() override { return pool_; }

  tl::expected<void, std::string> emit(std::string_view event, const kavo::host::json& payload) override {
    return record("", event, payload);
  }
  tl::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                          const kavo::host::json& payload) override {
    return record(std::string(label), event, payload);
  }
  void post(std::function<void()> fn) override { fn(); }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes.push_back(code);
  }

  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes;
  // The exit codes asked for so far; safe while another thread asks.
  std::vector<int> exits() const {
    std::lock_guard lock(mutex_);
    return exit_codes;
  }

 private:
  tl::expected<void, std::string> record(std::string target, std::string_view event, const kavo::host::json& payload) {
    if (!host::valid_event_name(event)) return tl::unexpected(std::string("invalid event name"));
    std::lock_guard lock(mutex_);
    events_.push_back({std::move(target), std::string(event), payload});
    return {};
  }
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
  host::StoreRegistry stores_;
  host::TaskPool pool_;
};

}  // namespace kavo::testing
