#pragma once
// The bounded hand-over of audio between threads. A producer never waits for
// the consumer: a full queue throws its oldest chunk away instead.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "audio/error.h"

namespace kavo::audio {

// 16 kHz mono samples, nominally in -1..1 (not clamped).
struct Samples {
  std::vector<float> samples;
};
struct End {};

using AudioMessage = std::variant<Samples, AudioError, End>;

class AudioQueue {
 public:
  static std::shared_ptr<AudioQueue> create(size_t capacity) {
    return std::shared_ptr<AudioQueue>(new AudioQueue(capacity));
  }

  void push(AudioMessage message);
  // The front message, or none when nothing arrived within one wait of 50 ms.
  std::optional<AudioMessage> pop();
  // The front message if one is there now; never waits.
  std::optional<AudioMessage> try_pop();
  // Ends a pop's wait now, so its caller sees a stop at once rather than after 50 ms.
  void interrupt();

  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  size_t capacity() const { return capacity_; }

 private:
  explicit AudioQueue(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  const size_t capacity_;
  std::atomic<uint64_t> dropped_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<AudioMessage> messages_;
  uint32_t pushes_ = 0;
};

}  // namespace kavo::audio
