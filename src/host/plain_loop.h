#pragma once
// An event loop without windows, for the resident listener: posted work runs
// on the thread that called run(); events have no pages to reach.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "host/app.h"

namespace kavo::host {

class PlainLoop : public AppHandle {
 public:
  // Called for every exit request; returning true vetoes it.
  using ExitFilter = std::function<bool(std::optional<int> code)>;

  explicit PlainLoop(ExitFilter filter = {}) : filter_(std::move(filter)), stores_([] {
    return tl::expected<std::filesystem::path, std::string>(tl::unexpect, "no stores in this mode");
  }) {}

  StoreRegistry& stores() override { return stores_; }
  TaskPool& tasks() override { return pool_; }
  tl::expected<void, std::string> emit(std::string_view event, const json&) override;
  tl::expected<void, std::string> emit_to(std::string_view, std::string_view event, const json&) override;
  void post(std::function<void()> fn) override;
  void request_exit(int code) override;
  // An exit request without a code, as the platform would make one.
  void request_implicit_exit();

  // Runs until an exit request is let through; answers its code.
  int run();

 private:
  void push_exit(std::optional<int> code);
  ExitFilter filter_;
  StoreRegistry stores_;
  TaskPool pool_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
};

}  // namespace kavo::host
