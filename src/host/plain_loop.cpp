/*
 * Runs posted functions one at a time, in the order posted, on the thread inside run(). Exit
 * requests travel through the same queue, so work posted earlier is done before the exit filter is
 * asked.
 */
#include "host/plain_loop.h"

namespace kavo::host {

tl::expected<void, std::string> PlainLoop::emit(std::string_view event, const json&) {
  if (!valid_event_name(event)) return tl::unexpected(std::string("invalid event name: ") + std::string(event));
  return {};
}

tl::expected<void, std::string> PlainLoop::emit_to(std::string_view, std::string_view event, const json& p) {
  return emit(event, p);
}

void PlainLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  cv_.notify_one();
}

void PlainLoop::push_exit(std::optional<int> code) {
  post([this, code] {
    if (filter_ && filter_(code)) return;
    exit_code_ = code.value_or(0);
  });
}

void PlainLoop::request_exit(int code) { push_exit(code); }
void PlainLoop::request_implicit_exit() { push_exit(std::nullopt); }

int PlainLoop::run() {
  std::unique_lock lock(mutex_);
  // Once an exit code is set, functions still queued behind it are not run.
  while (!exit_code_) {
    cv_.wait(lock, [&] { return !queue_.empty(); });
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked during the call, so that fn can itself post() without deadlocking.
    lock.unlock();
    fn();
    lock.lock();
  }
  return *exit_code_;
}

}  // namespace kavo::host
