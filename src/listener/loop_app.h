#pragma once
// The app handle of the resident listener: no windows and no pages, just a
// plain main loop that runs posted work until an exit is requested.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "host/app.h"

namespace kavo::listener {

class LoopApp : public host::AppHandle {
 public:
  LoopApp();
  host::StoreRegistry& stores() override { return stores_; }
  host::TaskPool& tasks() override { return tasks_; }
  // There are no pages: events go nowhere.
  tl::expected<void, std::string> emit(std::string_view event, const host::json& payload) override;
  tl::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                          const host::json& payload) override;
  void post(std::function<void()> fn) override;
  void request_exit(int code) override;

  // Runs posted work on the calling thread until request_exit; answers its code.
  int run();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  host::StoreRegistry stores_;
  host::TaskPool tasks_;
};

}  // namespace kavo::listener
