/*
 * Passes messages between threads through one mutex-guarded deque: push appends and wakes a
 * waiter, while pop and try_pop take from the front. pushes_ counts arrivals and interrupts alike,
 * so a waiting pop can tell that something happened.
 */
#include "audio/queue.h"

#include <algorithm>
#include <chrono>

#include "host/log.h"

namespace kavo::audio {

void AudioQueue::push(AudioMessage message) {
  std::lock_guard lock(mutex_);
  if (std::holds_alternative<Samples>(message)) {
    // Only audio chunks count against the capacity. Errors and End are appended without evicting
    // anything, so the deque can grow past it.
    auto is_chunk = [](const AudioMessage& m) { return std::holds_alternative<Samples>(m); };
    auto chunks = static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(), is_chunk));
    if (chunks >= capacity_) {
      messages_.erase(std::find_if(messages_.begin(), messages_.end(), is_chunk));
      uint64_t n = dropped_.fetch_add(1, std::memory_order_relaxed) + 1;
      if (n == 1 || n % 50 == 0)
        kavo::log::get("kavo::audio::queue")->warn("audio backpressure: {} chunk(s) dropped so far", n);
    }
  }
  messages_.push_back(std::move(message));
  ++pushes_;
  wake_.notify_one();
}

std::optional<AudioMessage> AudioQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  AudioMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

void AudioQueue::interrupt() {
  {
    std::lock_guard lock(mutex_);
    ++pushes_;
  }
  wake_.notify_all();
}

std::optional<AudioMessage> AudioQueue::pop() {
  std::unique_lock lock(mutex_);
  if (messages_.empty()) {
    // Waiting on the counter rather than on the deque lets interrupt, which adds no message, end
    // the wait too.
    uint32_t seen = pushes_;
    wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return pushes_ != seen; });
    if (messages_.empty()) return std::nullopt;
  }
  AudioMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

}  // namespace kavo::audio
