/*
 * Runs queued functions on detached threads that are started on demand up to a limit. spawn and
 * the workers meet in the shared record, whose mutex guards the queue and the counters but is
 * released while a task runs. Destroying the pool drops queued tasks without waiting for running
 * ones.
 */
#include "host/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kavo::host {

// Workers hold the shared part, so a task that outlives the pool stays safe.
struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  size_t threads = 0;
  size_t idle = 0;
  size_t max_threads = 0;
  bool stopping = false;
};

namespace {
void worker(std::shared_ptr<TaskPool::Shared> s) {  // NOLINT(performance-unnecessary-value-param)
  std::unique_lock lock(s->mutex);
  for (;;) {
    ++s->idle;
    bool got = s->cv.wait_for(lock, std::chrono::seconds(10), [&] { return s->stopping || !s->queue.empty(); });
    --s->idle;
    // A false result means ten seconds passed with nothing queued, so this worker retires.
    if (!got || s->stopping) break;
    auto fn = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
  }
  --s->threads;
}
}  // namespace

TaskPool::TaskPool(size_t max_threads) : shared_(std::make_shared<Shared>()) { shared_->max_threads = max_threads; }

TaskPool::~TaskPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->cv.notify_all();
}

void TaskPool::spawn(std::function<void()> fn) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(fn));
  // A woken worker counts as idle until it gets the mutex. With one idle and two queued, a second
  // thread starts.
  if (shared_->idle < shared_->queue.size() && shared_->threads < shared_->max_threads) {
    ++shared_->threads;
    std::thread(worker, shared_).detach();
  } else {
    shared_->cv.notify_one();
  }
}

}  // namespace kavo::host
