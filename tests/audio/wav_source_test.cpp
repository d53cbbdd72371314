/*
 * Plays small generated WAV files through the source and checks the chunks that reach the queue.
 * Starting it either returns an error at once, with nothing queued, or leads to a feeder thread
 * that pushes chunks of up to 1600 samples and then End. The play helper collects that stream and
 * stops the source. Stopping joins the feeder, so after it the queue's content is final and can be
 * counted.
 */
#include "audio/wav_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "wav_writer.h"

using namespace kavo::audio;
using namespace std::chrono_literals;
using kavo::testing::TempDir;

namespace {
struct Drained {
  std::vector<size_t> chunk_sizes;
  std::vector<float> samples;
  bool ended = false;
};
Drained play(WavSource& src, const std::shared_ptr<AudioQueue>& q) {
  Drained d;
  // Gives up after 40 empty pops in all, about two seconds at 50 ms each, so a source that never
  // sends End fails the test instead of hanging it. An Error message leaves ended false and the
  // loop goes on.
  for (int idle = 0; idle < 40 && !d.ended;) {
    auto m = q->pop();
    if (!m) {
      ++idle;
      continue;
    }
    if (auto* s = std::get_if<Samples>(&*m)) {
      d.chunk_sizes.push_back(s->samples.size());
      d.samples.insert(d.samples.end(), s->samples.begin(), s->samples.end());
    } else {
      d.ended = std::holds_alternative<End>(*m);
    }
  }
  src.stop();
  return d;
}
}  // namespace

TEST(WavSource, PlaysChunksAtLivePaceThenEnd) {
  TempDir dir;
  // 40,000 samples make exactly 25 chunks of 1600, so End must follow with no short or empty chunk
  // before it. The 16-bit values are divided by 32768: -32768 becomes -1.0 and 16384 becomes 0.5.
  std::vector<short> pcm(40000, 0);
  pcm[0] = -32768;
  pcm[1] = 16384;
  ASSERT_TRUE(kavo::testing::write_wav_i16(dir.path() / "a.wav", pcm));
  WavSource src(dir.path() / "a.wav", 5ms);
  auto q = AudioQueue::create(50);
  ASSERT_TRUE(src.start(q));
  auto d = play(src, q);
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.chunk_sizes, std::vector<size_t>(25, 1600));
  EXPECT_EQ(d.samples[0], -1.0f);
  EXPECT_EQ(d.samples[1], 0.5f);
  EXPECT_EQ(d.samples[2], 0.0f);
}

TEST(WavSource, ChunkingOfOddLengthsAndEmptyFiles) {
  TempDir dir;
  struct Case {
    size_t samples;
    std::vector<size_t> chunks;
  };
  for (auto c : {Case{1601, {1600, 1}}, Case{0, {}}, Case{1600, {1600}}}) {
    auto path = dir.path() / ("f" + std::to_string(c.samples) + ".wav");
    // Stored as 32-bit float so that 0.1f comes back bit for bit; a 16-bit file would round it and
    // the exact comparison below would fail.
    ASSERT_TRUE(kavo::testing::write_wav(path, std::vector<float>(c.samples, 0.1f), 16000, 1, SF_FORMAT_FLOAT));
    WavSource src(path, 1ms);
    auto q = AudioQueue::create(50);
    ASSERT_TRUE(src.start(q));
    auto d = play(src, q);
    EXPECT_TRUE(d.ended) << c.samples;
    EXPECT_EQ(d.chunk_sizes, c.chunks) << c.samples;
    for (float x : d.samples) ASSERT_EQ(x, 0.1f);
  }
}

TEST(WavSource, RefusesWhatThePipelineCannotUse) {
  TempDir dir;
  struct Case {
    const char* name;
    int rate, channels, format;
    AudioError expect;
  };
  const std::vector<Case> cases = {
      {"44k.wav",
       44100,
       1,
       SF_FORMAT_PCM_16,
       {"expected 16 kHz mono, got 44100 Hz with 1 channel(s)", AudioErrorKind::UnsupportedFormat}},
      {"stereo.wav",
       16000,
       2,
       SF_FORMAT_PCM_16,
       {"expected 16 kHz mono, got 16000 Hz with 2 channel(s)", AudioErrorKind::UnsupportedFormat}},
      {"i24.wav",
       16000,
       1,
       SF_FORMAT_PCM_24,
       {"unsupported WAV sample format Int/24-bit", AudioErrorKind::UnsupportedFormat}},
      {"f64.wav",
       16000,
       1,
       SF_FORMAT_DOUBLE,
       {"unsupported WAV sample format Float/64-bit", AudioErrorKind::UnsupportedFormat}},
  };
  for (auto& c : cases) {
    auto path = dir.path() / c.name;
    ASSERT_TRUE(kavo::testing::write_wav(path, std::vector<float>(1000, 0.0f), c.rate, c.channels, c.format));
    WavSource src(path);
    auto q = AudioQueue::create(50);
    auto r = src.start(q);
    // Must stop here on success, since reading error() from an expected that holds a value is
    // undefined.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expect);
    EXPECT_FALSE(q->try_pop().has_value());
  }
  WavSource missing(dir.path() / "nope.wav");
  auto r = missing.start(AudioQueue::create(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AudioError{"cannot open WAV: No such file or directory", AudioErrorKind::Other}));

  std::ofstream(dir.path() / "junk.wav") << "this is not audio at all";
  WavSource junk(dir.path() / "junk.wav");
  r = junk.start(AudioQueue::create(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AudioErrorKind::Other);
  // Calling rfind with position 0 tests for a prefix; the rest of the text is left open.
  EXPECT_EQ(r.error().message.rfind("cannot open WAV: ", 0), 0u);
}

TEST(WavSource, StopDuringPlaybackSendsNothingMoreAndNoEnd) {
  TempDir dir;
  // 80,000 samples are 50 chunks, so a count below 50 at the end shows that stop cut the file
  // short.
  ASSERT_TRUE(kavo::testing::write_wav(dir.path() / "long.wav", std::vector<float>(16000 * 5, 0.2f)));
  WavSource src(dir.path() / "long.wav", 200ms);  // slow enough that the file never runs out here
  auto q = AudioQueue::create(100);
  ASSERT_TRUE(src.start(q));
  std::optional<AudioMessage> first;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!first && std::chrono::steady_clock::now() < deadline) first = q->pop();
  ASSERT_TRUE(first && std::holds_alternative<Samples>(*first));
  src.stop();  // joins the feeder: nothing can follow
  size_t chunks = 1;
  while (auto m = q->try_pop()) {
    EXPECT_TRUE(std::holds_alternative<Samples>(*m));
    ++chunks;
  }
  EXPECT_GE(chunks, 1u);
  EXPECT_LT(chunks, 50u);
}
