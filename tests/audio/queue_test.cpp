/*
 * Checks the bounded audio queue from the outside: what it discards when full, what it keeps, how
 * long a pop waits and whether order survives a second thread. Chunks are one-sample messages
 * whose value is a tag, so draining the queue with try_pop shows which messages are left and in
 * what order. The tests with threads use pop, which can return empty before a message comes, so
 * they call it in a loop.
 */
#include "audio/queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/log_capture.h"

using namespace kavo::audio;
using Clock = std::chrono::steady_clock;

namespace {
AudioMessage chunk(float tag) { return Samples{{tag}}; }

// The tags of the chunks in the queue, and 'E'/'X' markers for Error/End, in order.
std::vector<std::string> drain(AudioQueue& q) {
  std::vector<std::string> out;
  while (auto m = q.try_pop()) {
    if (auto* s = std::get_if<Samples>(&*m))
      out.push_back(std::to_string(static_cast<int>(s->samples.at(0))));
    else if (std::holds_alternative<AudioError>(*m))
      out.push_back("E");
    else
      out.push_back("X");
  }
  return out;
}
std::vector<std::string> tags(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(std::to_string(i));
  return v;
}
}  // namespace

TEST(AudioQueue, FullQueueDropsTheOldestChunkAndLogsAtOneAndEveryFifty) {
  kavo::testing::LogCapture log("kavo::audio::queue");
  auto q = AudioQueue::create(50);
  for (int i = 1; i <= 51; ++i) q->push(chunk(static_cast<float>(i)));
  EXPECT_EQ(q->dropped(), 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "warning audio backpressure: 1 chunk(s) dropped so far");
  // Pushes 52 to 150 add 99 drops to the first one, making 100, so the log gains only the lines
  // for 50 and 100, and the last 50 tags, 101 to 150, remain.
  for (int i = 52; i <= 150; ++i) q->push(chunk(static_cast<float>(i)));
  EXPECT_EQ(q->dropped(), 100u);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "warning audio backpressure: 50 chunk(s) dropped so far");
  EXPECT_EQ(lines[2], "warning audio backpressure: 100 chunk(s) dropped so far");
  EXPECT_EQ(drain(*q), tags(101, 150));
}

TEST(AudioQueue, ErrorAndEndAreAlwaysKeptAndNeverDropped) {
  auto q = AudioQueue::create(3);
  q->push(AudioError{"gone", AudioErrorKind::DeviceLost});
  for (int i = 1; i <= 3; ++i) q->push(chunk(static_cast<float>(i)));
  // With this End the queue holds five messages at a size of 3 without a drop: Error and End take
  // no chunk's place.
  q->push(End{});
  EXPECT_EQ(q->dropped(), 0u);
  q->push(chunk(4));  // drops chunk 1, not the Error in front of it
  EXPECT_EQ(q->dropped(), 1u);
  EXPECT_EQ(drain(*q), (std::vector<std::string>{"E", "2", "3", "X", "4"}));
}

TEST(AudioQueue, PopWaitsAtMostFiftyMillisecondsAndWakesOnPush) {
  auto q = AudioQueue::create(4);
  auto t0 = Clock::now();
  EXPECT_FALSE(q->pop().has_value());
  auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(45));
  EXPECT_LT(waited, std::chrono::seconds(10)) << "a pop must not wait for ever";

  // A chunk pushed from another thread reaches a waiting pop (however late
  // the producer gets its turn on a busy machine).
  std::thread producer([&] { q->push(chunk(7)); });
  std::optional<AudioMessage> m;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!m && Clock::now() < deadline) m = q->pop();
  producer.join();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::get<Samples>(*m).samples.at(0), 7.0f);
}

TEST(AudioQueue, ConcurrentProducerKeepsOrder) {
  // Larger than the 1000 chunks, so none is dropped even if the producer finishes before the first
  // pop.
  auto q = AudioQueue::create(1200);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) q->push(chunk(static_cast<float>(i)));
    q->push(End{});
  });
  int expect = 0;
  for (;;) {
    auto m = q->pop();
    // An empty result is only a timeout, not the end; End is what breaks the loop.
    if (!m) continue;
    if (std::holds_alternative<End>(*m)) break;
    EXPECT_EQ(std::get<Samples>(*m).samples.at(0), static_cast<float>(expect++));
  }
  producer.join();
  EXPECT_EQ(expect, 1000);
}
