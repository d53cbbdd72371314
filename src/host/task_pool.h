#pragma once
// The blocking pool that task commands run on: it grows while every worker is
// busy (tasks may wait for minutes on a download) and idle workers retire.
#include <functional>
#include <memory>

namespace kavo::host {

class TaskPool {
 public:
  explicit TaskPool(size_t max_threads = 256);
  ~TaskPool();  // idle workers leave; running tasks finish on their own
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `fn`; never blocks on running work.
  void spawn(std::function<void()> fn);

  struct Shared;  // shared with the workers

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kavo::host
