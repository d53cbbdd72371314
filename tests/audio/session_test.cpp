/*
 * Runs recording sessions over a prepared capture queue and checks what comes out: level readings,
 * warnings, the recorded samples, the messages passed to subscribers and the closing log line. The
 * harness owns the shared parts a session works with; a test fills the capture queue, runs the
 * session and then inspects them. A session returns once it meets End, an Error or the stop flag,
 * so a test must supply one of these or the run would not finish.
 */
#include "audio/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/log_capture.h"

using namespace kavo::audio;

namespace {
struct RecordedEvents : AudioEvents {
  // The session may call from another thread, as in the stop flag test, so both lists are guarded;
  // the tests read them without the lock after the session has returned.
  std::mutex mutex;
  std::vector<float> levels;
  std::vector<AudioError> messages;
  void level(float rms) override {
    std::lock_guard l(mutex);
    levels.push_back(rms);
  }
  void message(const AudioError& e) override {
    std::lock_guard l(mutex);
    messages.push_back(e);
  }
};

struct Harness {
  std::shared_ptr<AudioQueue> capture = AudioQueue::create(1000);
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  std::shared_ptr<Subscribers> subscribers = std::make_shared<Subscribers>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

  std::shared_ptr<AudioQueue> subscribe() {
    auto q = AudioQueue::create(1200);
    std::lock_guard l(subscribers->mutex);
    subscribers->queues.push_back(q);
    return q;
  }
  // Runs the session over what the capture queue already holds.
  void run(bool mic) { run_session({capture, recording, events, subscribers, stop, mic}); }
};

std::vector<AudioMessage> drain(AudioQueue& q) {
  std::vector<AudioMessage> out;
  while (auto m = q.try_pop()) out.push_back(std::move(*m));
  return out;
}
}  // namespace

// Chunks of 1600 samples do not line up with windows of 1066, so the rest must carry over: chunk
// one gives a level and leaves 534, chunk two makes 2134, which is two levels and 2 left. Dropping
// the rest at each chunk would give 10 levels, not 15.
TEST(RecordingSession, LevelsEvery1066SamplesAcrossChunks) {
  Harness h;
  for (int i = 0; i < 10; ++i) h.capture->push(Samples{std::vector<float>(1600, 0.5f)});
  h.capture->push(End{});
  h.run(false);
  ASSERT_EQ(h.events->levels.size(), 15u);  // 16,000 samples; 10 left over
  for (float rms : h.events->levels) EXPECT_NEAR(rms, 0.5f, 1e-6);
  EXPECT_EQ(h.recording->samples.size(), 16000u);
}

TEST(RecordingSession, FirstLevelComesInTheFirstChunkAndNaNIsNull) {
  Harness h;
  std::vector<float> first(1600, 0.0f);
  // Index 5 lies in the first 1066 samples, so the one level is NaN; the other 534 samples are too
  // few for a second.
  first[5] = std::numeric_limits<float>::quiet_NaN();
  h.capture->push(Samples{first});
  h.capture->push(End{});
  h.run(false);
  ASSERT_EQ(h.events->levels.size(), 1u);
  EXPECT_TRUE(std::isnan(h.events->levels[0]));
}

TEST(RecordingSession, SilenceWarningOnceAfterThreeSecondsOfZerosFromAMicrophone) {
  Harness h;
  // These 96,000 zeros are six seconds at 16 kHz, twice the limit, so a warning that repeated
  // would show up as a second message.
  for (int i = 0; i < 60; ++i) h.capture->push(Samples{std::vector<float>(1600, 0.0f)});
  h.capture->push(End{});
  h.run(true);
  ASSERT_EQ(h.events->messages.size(), 1u);
  EXPECT_EQ(h.events->messages[0].kind, AudioErrorKind::ProbablePermissionDenied);
  EXPECT_EQ(h.events->messages[0].message, kSilenceWarning);
  EXPECT_EQ(h.events->levels.size(), 60u * 1600 / 1066);
  EXPECT_EQ(h.events->levels[0], 0.0f);
}

TEST(RecordingSession, SilenceWatchEndsOnOneAudibleSampleAndNeverAppliesToTestFiles) {
  {
    Harness h;
    std::vector<float> first(1600, 0.0f);
    first[100] = 0.000002f;
    h.capture->push(Samples{first});
    // Another four seconds of zeros, longer than the limit: the one sample above must have ended
    // the watch for good.
    for (int i = 0; i < 40; ++i) h.capture->push(Samples{std::vector<float>(1600, 0.0f)});
    h.capture->push(End{});
    h.run(true);
    EXPECT_TRUE(h.events->messages.empty());
  }
  {
    Harness h;
    for (int i = 0; i < 40; ++i) h.capture->push(Samples{std::vector<float>(1600, 0.0f)});
    h.capture->push(End{});
    h.run(false);
    EXPECT_TRUE(h.events->messages.empty());
  }
}

TEST(RecordingSession, SubscribersGetCopiesThenEndOrTheError) {
  {
    Harness h;
    auto a = h.subscribe();
    auto b = h.subscribe();
    h.capture->push(Samples{{0.1f, 0.2f}});
    h.capture->push(Samples{{}});
    h.capture->push(End{});
    h.capture->push(Samples{{0.9f}});  // behind End: never read
    h.run(false);
    for (auto& q : {a, b}) {
      auto got = drain(*q);
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(std::get<Samples>(got[0]).samples, (std::vector<float>{0.1f, 0.2f}));
      EXPECT_TRUE(std::get<Samples>(got[1]).samples.empty());
      EXPECT_TRUE(std::holds_alternative<End>(got[2]));
    }
  }
  {
    Harness h;
    auto a = h.subscribe();
    AudioError lost{"The microphone was disconnected or stopped working.", AudioErrorKind::DeviceLost};
    h.capture->push(lost);
    h.run(true);
    auto got = drain(*a);
    ASSERT_EQ(got.size(), 1u);  // the Error and no End
    EXPECT_EQ(std::get<AudioError>(got[0]), lost);
    ASSERT_EQ(h.events->messages.size(), 1u);
    EXPECT_EQ(h.events->messages[0], lost);
  }
}

TEST(RecordingSession, StopFlagEndsAnIdleSessionWithEndAndTheSummaryLine) {
  kavo::testing::LogCapture log("kavo::audio::session");
  Harness h;
  auto a = h.subscribe();
  h.capture->push(Samples{std::vector<float>(1600, 0.3f)});
  std::thread t([&] { h.run(false); });
  // Stop once the session has passed the chunk on, not after a guessed time.
  std::optional<AudioMessage> first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!first && std::chrono::steady_clock::now() < deadline) first = a->pop();
  h.stop->store(true);
  t.join();
  // Checked only after the join: a failed ASSERT returns, and destroying a std::thread that is
  // still joinable ends the program.
  ASSERT_TRUE(first && std::holds_alternative<Samples>(*first));
  auto got = drain(*a);
  // The chunk was already popped above, so End is all that is left.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<End>(got[0]));
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "info audio session ended: 1600 samples recorded, 1 level updates, 0 chunks dropped");
}
