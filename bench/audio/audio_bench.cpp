// Capture conversion and the audio queue, measured against real time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "audio/converter.h"
#include "audio/queue.h"

using namespace kavo::audio;
using Clock = std::chrono::steady_clock;

namespace {
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// 48 kHz stereo 16-bit, as a common headset delivers it, in 10 ms callback blocks.
double conversion_ratio(double audio_seconds) {
  const unsigned rate = 48000;
  const size_t block_frames = 480;
  std::vector<std::vector<int16_t>> blocks;
  size_t n = 0;
  // Sixty seconds make 2,880,000 frames, or 6,000 blocks. They are all built before the clock
  // starts, so computing the sine isn't measured.
  for (size_t b = 0; b < static_cast<size_t>(audio_seconds * rate) / block_frames; ++b) {
    std::vector<int16_t> block(block_frames * 2);
    // The frame number n runs on across blocks, so the tone has no jump at a block's edge. Both
    // channels of a frame get the same sample.
    for (size_t f = 0; f < block_frames; ++f, ++n)
      block[2 * f] = block[2 * f + 1] =
          static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(n) / rate));
    blocks.push_back(std::move(block));
  }
  // Nothing is popped while the clock runs, so the queue has to hold the whole output.
  auto queue = AudioQueue::create(100000);
  auto converter = *CaptureConverter::create(2, rate);
  auto t = Clock::now();
  for (auto& block : blocks) converter->feed(to_float(SampleFormat::I16, block.data(), block.size()), *queue);
  // Flushed inside the timed part, so the samples still held in the converter count towards both
  // the time and the total below.
  converter->flush(*queue);
  double elapsed = seconds_since(t);
  size_t out = 0;
  while (auto m = queue->try_pop()) out += std::get<Samples>(*m).samples.size();
  // Sixty seconds should give 960,000 samples at 16 kHz; the warning allows for one missing.
  if (out < static_cast<size_t>(audio_seconds * 16000) - 1) std::printf("warning: only %zu samples came out\n", out);
  return audio_seconds / elapsed;
}

// Chunks moved through a queue per second, against the ten a live take needs.
double queue_ratio(size_t rounds) {
  auto queue = AudioQueue::create(1200);
  std::vector<float> chunk(1600, 0.1f);
  auto t = Clock::now();
  for (size_t i = 0; i < rounds; ++i) {
    queue->push(Samples{chunk});
    // Four pops follow every fourth push, so the queue never holds more than four chunks and its
    // length stays far from growing with the rounds.
    if (i % 4 == 3)
      for (int k = 0; k < 4; ++k) queue->try_pop();
  }
  // A chunk of 1,600 samples lasts 0.1 s at 16 kHz, hence the ten per second. 200,000 rounds in
  // 0.1 s would be 2,000,000 chunks per second, a ratio of 200,000.
  double per_second = static_cast<double>(rounds) / seconds_since(t);
  return per_second / 10.0;
}
}  // namespace

int main() {
  double best = 0;
  // The best of three counts, as other load on the machine can only slow a run down.
  for (int i = 0; i < 3; ++i) best = std::max(best, conversion_ratio(60.0));
  std::printf("capture conversion (downmix + 48 kHz -> 16 kHz + chunking): %.0fx real time (goal >= 500x)\n", best);
  double q = 0;
  for (int i = 0; i < 3; ++i) q = std::max(q, queue_ratio(200000));
  std::printf("audio queue push/pop of 1,600-sample chunks: %.0fx the live rate of 10 chunks/s\n", q);
  return 0;
}
