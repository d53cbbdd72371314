#include "audio/mic.h"

#include <gtest/gtest.h>

#include "fake_backend.h"
#include "support/log_capture.h"

using namespace kavo::audio;
using kavo::testing::FakeBackend;
using namespace std::chrono_literals;

namespace {
std::vector<AudioMessage> drain(AudioQueue& q) {
  std::vector<AudioMessage> out;
  while (auto m = q.try_pop()) out.push_back(std::move(*m));
  return out;
}
}  // namespace

TEST(MicSource, StartFailuresCarryTheirKindAndSentence) {
  struct Case {
    const char* name;
    std::function<void(FakeBackend&)> setup;
    AudioError expect;
  };
  const BackendError busy{BackendErrorKind::DeviceBusy, "busy now"};
  std::vector<Case> cases = {
      {"no default device",
       [](FakeBackend& b) { b.default_device.reset(); },
       {"No microphone was found. Connect one and try again.", AudioErrorKind::NoDevice}},
      {"no input configuration",
       [](FakeBackend& b) {
         b.config = tl::unexpected(BackendError{BackendErrorKind::InvalidInput, "not an input"});
       },
       {"No usable microphone: not an input", AudioErrorKind::NoDevice}},
      {"24-bit device",
       [](FakeBackend& b) {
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
         b.start_error = BackendError{BackendErrorKind::DeviceNotAvailable, "x"};
       },
       {"The microphone was disconnected or stopped working.", AudioErrorKind::DeviceLost}},
      {"build fails: other",
       [&](FakeBackend& b) { b.build_error = busy; },
       {"Audio error: busy now", AudioErrorKind::Other}},
      {"build fails with an event that is otherwise ignored",
       [](FakeBackend& b) {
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
    EXPECT_EQ(backend->streams_alive, 0);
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
  const std::vector<Case> cases = {
      {"chosen and listed", "USB Mic", [](FakeBackend&) {}, "USB Mic", 0},
      {"none chosen, a default", std::nullopt, [](FakeBackend&) {}, "Mic A", 0},
      {"chosen, plugged in since the last look", "Headset",
       [](FakeBackend& b) {
         b.devices_after_refresh = std::vector<std::string>{"Mic A", "Headset"};
       },
       "Headset", 1},
      {"chosen, not connected at all", "Headset", [](FakeBackend&) {}, "Mic A", 2},
      {"none chosen, the first microphone plugged in since the last look", std::nullopt,
       [](FakeBackend& b) {
         b.devices = {};
         b.default_device.reset();
         b.devices_after_refresh = std::vector<std::string>{"Mic B"};
         b.default_after_refresh = "Mic B";
       },
       "Mic B", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
  MicSource mic(backend, std::nullopt);
  auto q = AudioQueue::create(100);
  ASSERT_TRUE(mic.start(q));
  std::vector<int16_t> block(2 * 480, 8192);             // (8192 + 8192) / 2 / 32768 = 0.25
  for (int i = 0; i < 25; ++i) backend->deliver(block);  // 0.25 s
  mic.stop();
  EXPECT_EQ(backend->streams_alive, 0);
  size_t total = 0;
  auto messages = drain(*q);
  for (auto& m : messages) total += std::get<Samples>(m).samples.size();
  // 12,000 frames are 12.5 blocks of 960; the half block is padded with zeros.
  EXPECT_NEAR(static_cast<double>(total), 13 * 320.0, 1.0);
  EXPECT_NEAR(std::get<Samples>(messages.at(0)).samples.at(800), 0.25f, 0.01f);
  EXPECT_EQ(std::get<Samples>(messages.at(0)).samples.size(), 1600u);
}

TEST(MicSource, StreamErrorsDuringCapture) {
  kavo::testing::LogCapture log("kavo::audio::mic");
  auto backend = std::make_shared<FakeBackend>();
  MicSource mic(backend, std::nullopt);
  auto q = AudioQueue::create(50);
  ASSERT_TRUE(mic.start(q));
  backend->fail({BackendErrorKind::Xrun, "overrun"});
  backend->fail({BackendErrorKind::DeviceChanged, "rerouted"});
  EXPECT_TRUE(drain(*q).empty());
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug non-fatal audio stream event: Xrun"), lines.end());
  backend->fail({BackendErrorKind::DeviceNotAvailable, "unplugged"});
  auto messages = drain(*q);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<AudioError>(messages[0]).kind, AudioErrorKind::DeviceLost);
  mic.stop();
}

TEST(MicSource, SecondStartDoesNothingAndStopIsRepeatable) {
  auto backend = std::make_shared<FakeBackend>();
  MicSource mic(backend, std::nullopt);
  auto first = AudioQueue::create(50);
  auto second = AudioQueue::create(50);
  ASSERT_TRUE(mic.start(first));
  ASSERT_TRUE(mic.start(second));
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
  backend->open_delay = 300ms;
  {
    MicSource mic(backend, std::nullopt, 50ms);
    auto r = mic.start(AudioQueue::create(50));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (AudioError{"The microphone did not start in time.", AudioErrorKind::Other}));
  }
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(backend->mutex);
    if (!backend->opened_device.empty() && backend->streams_alive == 0) break;
  }
  std::lock_guard lock(backend->mutex);
  EXPECT_EQ(backend->opened_device, "Mic A");
  EXPECT_EQ(backend->streams_alive, 0);
}

TEST(MicSource, OpeningThatThrowsEndsTheThreadWithoutReply) {
  auto backend = std::make_shared<FakeBackend>();
  backend->throw_on_open = true;
  MicSource mic(backend, std::nullopt);
  auto t0 = std::chrono::steady_clock::now();
  auto r = mic.start(AudioQueue::create(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AudioError{"The microphone did not start in time.", AudioErrorKind::Other}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // no need to wait out the 5 s
}

TEST(MicSource, ReleaseWithoutStopClosesTheDeviceWithoutBlocking) {
  auto backend = std::make_shared<FakeBackend>();
  {
    MicSource mic(backend, std::nullopt);
    ASSERT_TRUE(mic.start(AudioQueue::create(50)));
  }
  for (int i = 0; i < 100 && backend->streams_alive != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(backend->streams_alive, 0);
}
