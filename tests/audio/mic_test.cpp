/*
 * Runs MicSource against a scripted FakeBackend and judges it by what start returns, what reaches
 * the AudioQueue, which lines are logged and how many streams are still alive. The test thread
 * itself calls the data and error callbacks, so their messages are queued when deliver or fail
 * returns and drain can read them at once. Losses found by the stall watch come from another
 * thread, and next_error waits for those. Tests that deliver sound give the watch a ManualClock,
 * so that a slow machine is not taken for a silent microphone. The backend is shared with the
 * source, because a stream may be released after its MicSource is gone.
 */
#include "audio/mic.h"

#include <gtest/gtest.h>

#include "fake_backend.h"
#include "manual_clock.h"
#include "support/log_capture.h"

using namespace kavo::audio;
using kavo::testing::FakeBackend;
using kavo::testing::ManualClock;
using namespace std::chrono_literals;

namespace {
// Takes what is queued now and does not wait, so it suits only messages that are known to have
// been pushed already.
std::vector<AudioMessage> drain(AudioQueue& q) {
  std::vector<AudioMessage> out;
  while (auto m = q.try_pop()) out.push_back(std::move(*m));
  return out;
}

// The first error the queue brings, however long a busy machine takes.
std::optional<AudioError> next_error(AudioQueue& q) {
  // The deadline is looked at between pops only. An empty pop just starts another round, and
  // chunks that come before the error are discarded.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline)
    if (auto m = q.pop(); m && std::holds_alternative<AudioError>(*m)) return std::get<AudioError>(*m);
  // An empty optional never equals an AudioError, so running out of time fails the caller's
  // comparison.
  return std::nullopt;
}

// The loss the stall tests expect has the same sentence and kind as a start that fails with
// DeviceNotAvailable.
const AudioError kLost{"The microphone was disconnected or stopped working.", AudioErrorKind::DeviceLost};
}  // namespace

TEST(MicSource, StartFailuresCarryTheirKindAndSentence) {
  struct Case {
    const char* name;
    std::function<void(FakeBackend&)> setup;
    AudioError expect;
  };
  // The lambda that uses this holds it by reference, so it has to outlive the loop over the cases.
  const BackendError busy{BackendErrorKind::DeviceBusy, "busy now"};
  std::vector<Case> cases = {
      {"no default device",
       [](FakeBackend& b) { b.default_device.reset(); },
       {"No microphone was found. Connect one and try again.", AudioErrorKind::NoDevice}},
      {"no input configuration",
       [](FakeBackend& b) {
         // The failure of the configuration query decides the kind here: InvalidInput comes out as
         // NoDevice, with the backend's text appended.
         b.config = tl::unexpected(BackendError{BackendErrorKind::InvalidInput, "not an input"});
       },
       {"No usable microphone: not an input", AudioErrorKind::NoDevice}},
      {"24-bit device",
       [](FakeBackend& b) {
         // The configuration is read without error; it is the sample format in it that makes start
         // refuse.
         b.config = StreamConfig{1, 16000, SampleFormat::I24};
       },
       {"The microphone uses an unsupported sample format (I24).", AudioErrorKind::UnsupportedFormat}},
      {"build refused by permission",
       [](FakeBackend& b) {
         b.build_error = BackendError{BackendErrorKind::PermissionDenied, "x"};
       },
       {"The system denied access to the microphone.", AudioErrorKind::PermissionDenied}},
      {"start fails: device gone",
       [](FakeBackend& b) {
         // This case gets furthest: the stream is already built when start fails, so the zero
         // streams checked below prove that it was released again.
         b.start_error = BackendError{BackendErrorKind::DeviceNotAvailable, "x"};
       },
       {"The microphone was disconnected or stopped working.", AudioErrorKind::DeviceLost}},
      {"build fails: other",
       [&](FakeBackend& b) { b.build_error = busy; },
       {"Audio error: busy now", AudioErrorKind::Other}},
      {"build fails with an event that is otherwise ignored",
       [](FakeBackend& b) {
         // During capture an Xrun is merely logged, but a build that fails with one leaves no
         // stream, so it has to surface as an error. The backend's text is passed on without the
         // "Audio error: " prefix.
         b.build_error = BackendError{BackendErrorKind::Xrun, "overrun at start"};
       },
       {"overrun at start", AudioErrorKind::Other}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<FakeBackend>();
    c.setup(*backend);
    MicSource mic(backend, std::nullopt);
    auto q = AudioQueue::create(50);
    auto r = mic.start(q);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expect);
    // Read right after start returns, so a failed start must have let go of the stream before it
    // answers.
    EXPECT_EQ(backend->streams_alive, 0);
    // A failed start reports through its return value alone; an error on the queue as well would
    // be told twice.
    EXPECT_TRUE(drain(*q).empty());
  }
}

TEST(MicSource, ChosenDeviceOrFallbackToTheDefault) {
  kavo::testing::LogCapture log("kavo::audio::mic");
  auto backend = std::make_shared<FakeBackend>();
  backend->devices = {"Mic A", "USB Mic"};
  {
    MicSource mic(backend, std::string("USB Mic"));
    ASSERT_TRUE(mic.start(AudioQueue::create(50)));
    EXPECT_EQ(backend->opened_device, "USB Mic");
    mic.stop();
  }
  {
    MicSource mic(backend, std::string("usb mic"));  // names compare exactly
    ASSERT_TRUE(mic.start(AudioQueue::create(50)));
    EXPECT_EQ(backend->opened_device, "Mic A");
    mic.stop();
  }
  // Both takes write to the same log, so these searches show that a line was written, not which
  // take wrote it.
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info the chosen microphone is not connected; using the default one"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info microphone opened: 16000 Hz, 1 channel(s), F32"), lines.end());
}

TEST(MicSource, DevicesAreLookedAtAgainOnlyWhenTheWantedOneIsMissing) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::function<void(FakeBackend&)> setup;
    std::string opened;
    int refreshes;  // over two takes
  };
  // A refresh is expected only when the wanted device is not in the current list. A headset that
  // never turns up is searched for again in each take, hence 2.
  const std::vector<Case> cases = {
      {"chosen and listed", "USB Mic", [](FakeBackend&) {}, "USB Mic", 0},
      {"none chosen, a default", std::nullopt, [](FakeBackend&) {}, "Mic A", 0},
      {"chosen, plugged in since the last look", "Headset",
       [](FakeBackend& b) {
         // The first take's refresh brings the headset into the backend's list, so the second take
         // finds it at once and the count stays at 1.
         b.devices_after_refresh = std::vector<std::string>{"Mic A", "Headset"};
       },
       "Headset", 1},
      {"chosen, not connected at all", "Headset", [](FakeBackend&) {}, "Mic A", 2},
      {"none chosen, the first microphone plugged in since the last look", std::nullopt,
       [](FakeBackend& b) {
         // With neither devices nor a default, the first take has to refresh before it can open
         // anything; the second finds the default that refresh left behind.
         b.devices = {};
         b.default_device.reset();
         b.devices_after_refresh = std::vector<std::string>{"Mic B"};
         b.default_after_refresh = "Mic B";
       },
       "Mic B", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One backend serves both takes and keeps its refreshed list, while each take gets a new
    // MicSource.
    auto backend = std::make_shared<FakeBackend>();
    backend->devices = {"Mic A", "USB Mic"};
    c.setup(*backend);
    for (int take = 0; take < 2; ++take) {
      MicSource mic(backend, c.chosen);
      ASSERT_TRUE(mic.start(AudioQueue::create(50)));
      EXPECT_EQ(backend->opened_device, c.opened);
      mic.stop();
    }
    EXPECT_EQ(backend->refreshes, c.refreshes);
  }
}

TEST(MicSource, StereoI16At48kHzBecomesChunksAndStopFlushesTheTail) {
  auto backend = std::make_shared<FakeBackend>();
  backend->config = StreamConfig{2, 48000, SampleFormat::I16};
  ManualClock clock;  // never moves: a slow test is no stalled stream
  MicSource mic(backend, std::nullopt, 5s, clock.watch());
  auto q = AudioQueue::create(100);
  ASSERT_TRUE(mic.start(q));
  std::vector<int16_t> block(2 * 480, 8192);             // (8192 + 8192) / 2 / 32768 = 0.25
  for (int i = 0; i < 25; ++i) backend->deliver(block);  // 0.25 s
  // Has to come before the drain: stop pushes the resampled tail, and the stream is expected to be
  // gone when it returns.
  mic.stop();
  EXPECT_EQ(backend->streams_alive, 0);
  size_t total = 0;
  auto messages = drain(*q);
  // std::get throws on an AudioError, so an unexpected error on the queue fails the test here.
  for (auto& m : messages) total += std::get<Samples>(m).samples.size();
  // 12,000 frames are 12.5 blocks of 960; the half block is padded with zeros.
  EXPECT_NEAR(static_cast<double>(total), 13 * 320.0, 1.0);
  EXPECT_NEAR(std::get<Samples>(messages.at(0)).samples.at(800), 0.25f, 0.01f);
  EXPECT_EQ(std::get<Samples>(messages.at(0)).samples.size(), 1600u);
}

TEST(MicSource, StreamErrorsDuringCapture) {
  kavo::testing::LogCapture log("kavo::audio::mic");
  auto backend = std::make_shared<FakeBackend>();
  ManualClock clock;
  MicSource mic(backend, std::nullopt, 5s, clock.watch());
  auto q = AudioQueue::create(50);
  ASSERT_TRUE(mic.start(q));
  // Neither event ends the stream, so nothing may reach the queue. The callback runs on this
  // thread, which is why the drain below can look at once.
  backend->fail({BackendErrorKind::Xrun, "overrun"});
  backend->fail({BackendErrorKind::DeviceChanged, "rerouted"});
  EXPECT_TRUE(drain(*q).empty());
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug non-fatal audio stream event: Xrun"), lines.end());
  // A vanished device does end the take, and exactly one error has to say so.
  backend->fail({BackendErrorKind::DeviceNotAvailable, "unplugged"});
  auto messages = drain(*q);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<AudioError>(messages[0]).kind, AudioErrorKind::DeviceLost);
  mic.stop();
}

TEST(MicSource, SecondStartDoesNothingAndStopIsRepeatable) {
  auto backend = std::make_shared<FakeBackend>();
  ManualClock clock;
  MicSource mic(backend, std::nullopt, 5s, clock.watch());
  auto first = AudioQueue::create(50);
  auto second = AudioQueue::create(50);
  ASSERT_TRUE(mic.start(first));
  // Succeeds without doing anything: the running stream keeps feeding the first queue, and the
  // second one is not attached.
  ASSERT_TRUE(mic.start(second));
  // The fake's default is 16 kHz mono F32, so 1,600 samples make exactly one chunk without a
  // flush.
  backend->deliver(std::vector<float>(1600, 0.1f));
  EXPECT_EQ(drain(*first).size(), 1u);
  EXPECT_TRUE(drain(*second).empty());
  mic.stop();
  mic.stop();
  ASSERT_TRUE(mic.start(second));  // a stopped source starts again
  mic.stop();
}

TEST(MicSource, SlowDeviceTimesOutAndIsClosedOnceItOpens) {
  auto backend = std::make_shared<FakeBackend>();
  backend->open_delay = 2s;  // far past the 50 ms the start waits
  {
    // start gives up after 50 ms while the opening still sleeps in the backend. The source is
    // destroyed at the end of this scope, before the device opens.
    MicSource mic(backend, std::nullopt, 50ms);
    auto r = mic.start(AudioQueue::create(50));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (AudioError{"The microphone did not start in time.", AudioErrorKind::Other}));
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(backend->mutex);
    // Zero streams is also true before the device opens, so a recorded device name is needed to
    // tell "closed again" from "not opened yet". The lock is dropped after every round, so that
    // the opening and the release can take it.
    if (!backend->opened_device.empty() && backend->streams_alive == 0) break;
  }
  std::lock_guard lock(backend->mutex);
  EXPECT_EQ(backend->opened_device, "Mic A");
  EXPECT_EQ(backend->streams_alive, 0);
}

TEST(MicSource, OpeningThatThrowsEndsTheThreadWithoutReply) {
  auto backend = std::make_shared<FakeBackend>();
  backend->throw_on_open = true;
  // The limit is far above the 60 s checked below, so a quick answer proves that start noticed the
  // end of its thread and did not sit out the timeout.
  MicSource mic(backend, std::nullopt, 120s);
  auto t0 = std::chrono::steady_clock::now();
  auto r = mic.start(AudioQueue::create(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AudioError{"The microphone did not start in time.", AudioErrorKind::Other}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);  // no need to wait out the start's limit
}

TEST(MicSource, ReleaseWithoutStopClosesTheDeviceWithoutBlocking) {
  auto backend = std::make_shared<FakeBackend>();
  {
    MicSource mic(backend, std::nullopt);
    ASSERT_TRUE(mic.start(AudioQueue::create(50)));
  }
  // The source is gone, but its stream may be released a little later on another thread, so the
  // count is polled up to a deadline.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (backend->streams_alive != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(backend->streams_alive, 0);
}

TEST(MicSource, AStreamThatStopsDeliveringIsReportedLost) {
  // One move of the clock: an optional block, then the wait, then whether the stream must count as
  // lost.
  struct Step {
    bool deliver;  // a block arrives first
    std::chrono::milliseconds wait;
    bool lost;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // One millisecond below the limit must pass and reaching it must not: 1999 + 1 = 2000 ms. In the
  // second case the clock gets to 3999 ms in all, but the loss falls due 2000 ms after the last
  // block.
  const auto just_under = kStallLimit - 1ms;
  const std::vector<Case> cases = {
      {"never delivers", {{false, just_under, false}, {false, 1ms, true}}},
      {"each block starts the wait anew", {{true, just_under, false}, {true, just_under, false}, {false, 1ms, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kavo::testing::LogCapture log("kavo::audio::mic");
    auto backend = std::make_shared<FakeBackend>();
    ManualClock clock;
    MicSource mic(backend, std::nullopt, 5s, clock.watch());
    auto q = AudioQueue::create(50);
    ASSERT_TRUE(mic.start(q));
    for (const auto& step : c.steps) {
      if (step.deliver) backend->deliver(std::vector<float>(1600, 0.1f));
      clock.advance(step.wait);
      if (step.lost) {
        // The clock has already moved, so only real time is spent here until the watch takes its
        // next look.
        EXPECT_EQ(next_error(*q), kLost);
      } else {
        // The result is asserted after the drain, so that a loss reported too early fails with its
        // own message and not as a bare timeout.
        const bool looked = clock.wait_for_two_looks();  // a watch that reported a loss looks no more
        for (auto& m : drain(*q))
          ASSERT_TRUE(std::holds_alternative<Samples>(m)) << "reported: " << std::get<AudioError>(m).message;
        ASSERT_TRUE(looked);
      }
    }
    // The broken stream is released without waiting for the take's stop.
    EXPECT_TRUE(backend->wait_all_closed());
    // The stream has been released already; stop must still return normally after that.
    mic.stop();
    auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "warning the microphone delivered nothing for 2000 ms; taking it as lost"),
              lines.end());
  }
}

TEST(MicSource, StopAfterAStallDoesNotWaitForACloseThatHangs) {
  kavo::testing::LogCapture log("kavo::audio::mic");
  auto backend = std::make_shared<FakeBackend>();
  // Set before the start, so that the stream's destructor blocks as soon as the watch gives the
  // stream up.
  backend->close_sticks = true;
  ManualClock clock;
  MicSource mic(backend, std::nullopt, 5s, clock.watch());
  auto q = AudioQueue::create(50);
  ASSERT_TRUE(mic.start(q));
  clock.advance(kStallLimit);
  EXPECT_EQ(next_error(*q), kLost);
  mic.stop();  // returns while the close still hangs
  // Read before let_close, while the stream is certainly still open, as the warning says.
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning the microphone stopped delivering and has not closed; letting it go"),
            lines.end());
  // Lets the blocked destructor finish; until then the stream stays counted as alive and the wait
  // below could not succeed.
  backend->let_close();
  EXPECT_TRUE(backend->wait_all_closed());
}
