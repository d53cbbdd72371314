/*
 * Queues functions posted from any thread and runs them in order on the thread that calls run(),
 * until an exit code is set.
 */
#include "listener/loop_app.h"

#include "platform/paths.h"

namespace kavo::listener {

LoopApp::LoopApp() : stores_([] { return platform::app_data_dir(); }) {}

tl::expected<void, std::string> LoopApp::emit(std::string_view event, const host::json&) {
  if (!host::valid_event_name(event)) return tl::unexpected(std::string("invalid event name"));
  return {};
}

tl::expected<void, std::string> LoopApp::emit_to(std::string_view, std::string_view event, const host::json& p) {
  return emit(event, p);
}

void LoopApp::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void LoopApp::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first request wins; later codes are ignored.
    if (!exit_code_) exit_code_ = code;
  }
  cv_.notify_one();
}

int LoopApp::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return exit_code_ || !queue_.empty(); });
    // Checked before the queue, so work still waiting at an exit request is dropped.
    if (exit_code_) return *exit_code_;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while fn runs, because fn may itself call post() or request_exit(), which take the
    // same mutex.
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace kavo::listener
