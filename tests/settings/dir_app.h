/*
 * Gives a process an app handle with working stores in one caller-chosen folder and its own task
 * pool, while events count as sent but go nowhere and exit requests are ignored.
 */
#pragma once
// An app handle for helper processes whose stores lie in a given folder.
#include <filesystem>
#include <string>

#include "host/app.h"

namespace kavo::testing {

class DirApp : public host::AppHandle {
 public:
  explicit DirApp(std::filesystem::path dir)
      : stores_([dir] { return tl::expected<std::filesystem::path, std::string>(dir); }) {}
  host::StoreRegistry& stores() override { return stores_; }
  host::TaskPool& tasks() override { return pool_; }
  tl::expected<void, std::string> emit(std::string_view, const host::json&) override { return {}; }
  tl::expected<void, std::string> emit_to(std::string_view, std::string_view, const host::json&) override { return {}; }
  // Runs the work on the calling thread before returning, so there is no later turn to wait for.
  void post(std::function<void()> fn) override { fn(); }
  void request_exit(int) override {}

 private:
  host::StoreRegistry stores_;
  host::TaskPool pool_{1};
};

}  // namespace kavo::testing
