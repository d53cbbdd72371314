/*
 * Runs the audio commands against a fake app and a fake microphone, without real hardware. The
 * fixture shares one AudioState between the test and the app; a test starts a take, pushes blocks
 * of samples through the backend, and then looks at the recording, the emitted events and the
 * subscriber queues. A session works on its own thread, so tests either call audio_stop before
 * they count samples or poll until a deadline. An environment variable can replace the microphone
 * with a WAV file, and the fixture clears it before and after each test.
 */
#include "audio/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <limits>

#include "audio/session.h"
#include "audio/wav_source.h"
#include "fake_backend.h"
#include "settings/settings.h"
#include "support/fake_app.h"
#include "wav_writer.h"

using namespace kavo::audio;
using namespace std::chrono_literals;
using kavo::host::Call;
using kavo::host::CommandContext;
using kavo::testing::FakeApp;
using kavo::testing::FakeBackend;
using json = nlohmann::json;

namespace {
struct AudioCommands : ::testing::Test {
  FakeApp app;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Built from `backend`, so it must stay declared after it.
  std::shared_ptr<AudioState> state = std::make_shared<AudioState>(backend);
  void SetUp() override {
    ::unsetenv(kAudioFileVar);
    app.state().manage(state);
  }
  void TearDown() override {
    // A failed assertion can leave a take running; it is ended here, before the app that receives
    // its events is destroyed.
    state->stop_session();
    ::unsetenv(kAudioFileVar);
  }
  // Calls the command function directly on the current thread, with no dispatch in between. The
  // name goes into the call record and can show up in error texts.
  kavo::host::Answer call(kavo::host::Answer (*fn)(CommandContext&), const char* name) {
    Call c{name};
    CommandContext ctx(app, c);
    return fn(ctx);
  }
  std::vector<kavo::host::json> events(const std::string& name) {
    std::vector<kavo::host::json> out;
    for (auto& e : app.events())
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
  // The session thread appends to the same vector, so even reading its size needs the lock.
  size_t recorded() {
    std::lock_guard l(state->recording()->mutex);
    return state->recording()->samples.size();
  }
  // Works during a take; without one, subscribe() returns false and the expectation fails.
  std::shared_ptr<AudioQueue> subscribe() {
    auto q = AudioQueue::create(1200);
    EXPECT_TRUE(state->subscribe(q));
    return q;
  }
};
}  // namespace

TEST_F(AudioCommands, StartRecordsTheChosenMicrophoneAndStopKeepsTheRecording) {
  backend->devices = {"Mic A", "Desk"};
  auto settings = std::make_shared<kavo::settings::SettingsState>(kavo::settings::Settings{});
  settings->value.microphone.device = "Desk";
  // The settings must be managed before the start, because that is when the device is chosen.
  app.state().manage(settings);
  ASSERT_TRUE(call(audio_start, "audio_start"));
  EXPECT_EQ(backend->opened_device, "Desk");
  std::vector<float> loud(1600, 0.5f);
  // One infinite sample makes the level of its window infinite too. That level must reach the page
  // as null, while the sample still counts in the recording: 1600 + 1600 = 3200.
  loud[3] = std::numeric_limits<float>::infinity();
  backend->deliver(loud);
  backend->deliver(std::vector<float>(1600, 0.5f));
  ASSERT_TRUE(call(audio_stop, "audio_stop"));
  EXPECT_EQ(backend->streams_alive, 0);
  EXPECT_EQ(recorded(), 3200u);
  auto levels = events("audio:level");
  // Two blocks give three readings, so levels do not come one per delivered block. The last is
  // clear of the infinite sample, and the root mean square of a constant 0.5 is 0.5.
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0], json({{"rms", nullptr}}));
  EXPECT_NEAR(levels[2]["rms"].get<double>(), 0.5, 1e-6);
  ASSERT_TRUE(call(audio_clear, "audio_clear"));
  EXPECT_EQ(recorded(), 0u);
}

TEST_F(AudioCommands, StartFailureRejectsWithKindAndMessageAndLeavesNoSession) {
  // No settings are managed in this test, so no device is named, and with the default gone there
  // is nothing to open.
  backend->default_device.reset();
  auto r = call(audio_start, "audio_start");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().dump(),
            R"({"kind":"no-device","message":"No microphone was found. Connect one and try again."})");
  EXPECT_FALSE(state->has_session());
}

TEST_F(AudioCommands, StartWhileRecordingEndsTheOldTakeAndAppendsTheNewOne) {
  ASSERT_TRUE(call(audio_start, "audio_start"));
  auto old_subscriber = subscribe();
  backend->deliver(std::vector<float>(1600, 0.1f));
  // Started again without a stop. The first take must be closed for its subscribers, while its
  // samples stay in the recording.
  ASSERT_TRUE(call(audio_start, "audio_start"));
  backend->deliver(std::vector<float>(1600, 0.2f));
  ASSERT_TRUE(call(audio_stop, "audio_stop"));
  std::vector<AudioMessage> got;
  while (auto m = old_subscriber->try_pop()) got.push_back(std::move(*m));
  // The old queue gets its one block and then End; the block of the second take must not reach it.
  // The recording, in contrast, holds both blocks, 3200 samples.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<End>(got[1]));
  EXPECT_EQ(recorded(), 3200u);
}

TEST_F(AudioCommands, SubscribersNeedATakeAndAnUnsubscribedQueueGetsNoMore) {
  EXPECT_FALSE(state->subscribe(AudioQueue::create(4)));
  ASSERT_TRUE(call(audio_start, "audio_start"));
  auto kept = subscribe();
  auto left = subscribe();
  state->unsubscribe(left);
  backend->deliver(std::vector<float>(1600, 0.1f));
  ASSERT_TRUE(call(audio_stop, "audio_stop"));
  size_t kept_count = 0;
  while (kept->try_pop()) ++kept_count;
  EXPECT_EQ(kept_count, 2u);  // the chunk and the end
  EXPECT_FALSE(left->try_pop().has_value());
  state->unsubscribe(kept);  // without a take: nothing to do
}

TEST_F(AudioCommands, MicrophoneFailureMidTakeReachesThePagesAndSubscribers) {
  ASSERT_TRUE(call(audio_start, "audio_start"));
  auto sub = subscribe();
  backend->fail({BackendErrorKind::DeviceNotAvailable, "unplugged"});
  std::optional<AudioMessage> m;
  // pop() can come back empty before the session has handled the failure, so it is tried up to 40
  // times.
  for (int i = 0; i < 40 && !m; ++i) m = sub->pop();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::get<AudioError>(*m).kind, AudioErrorKind::DeviceLost);
  // Read without a further wait, so the page event has to be out by the time the subscriber sees
  // the error. It must also be sent once, not repeated while the take stays open.
  auto errors = events("audio:error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].dump(),
            R"({"kind":"device-lost","message":"The microphone was disconnected or stopped working."})");
  ASSERT_TRUE(call(audio_stop, "audio_stop"));  // the source still runs until now
  EXPECT_EQ(backend->streams_alive, 0);
}

TEST_F(AudioCommands, StopAndClearWithoutSessionResolveNull) {
  {
    // The inner scope gives the mutex back before recorded() locks it again below.
    std::lock_guard l(state->recording()->mutex);
    state->recording()->samples = {1.0f, 2.0f};
  }
  auto r = call(audio_stop, "audio_stop");
  ASSERT_TRUE(r);
  // Stopping with nothing to stop is a success with a null answer, and it leaves the two samples
  // alone; clearing is what removes them.
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(recorded(), 2u);
  ASSERT_TRUE(call(audio_clear, "audio_clear"));
  EXPECT_EQ(recorded(), 0u);
}

TEST_F(AudioCommands, CommandsRejectWhenTheStateIsNotManaged) {
  FakeApp bare;
  Call c{"audio_stop"};
  CommandContext ctx(bare, c);
  auto r = audio_stop(ctx);
  ASSERT_FALSE(r);
  // rfind with position 0 tests for a prefix, so text after it may change. The error here is a
  // plain string, not an object with kind and message.
  EXPECT_EQ(r.error().get<std::string>().rfind("state not managed for field `state` on command `audio_stop`", 0), 0u);
}

TEST_F(AudioCommands, TestFileRecordsWithoutSilenceWatchAndEndsByItself) {
  auto path = app.dir.path() / "silence.wav";
  // 51,200 samples in 3.2 s means 16,000 per second. Silence this long must not raise an
  // audio:error when it comes from a file.
  ASSERT_TRUE(kavo::testing::write_wav(path, std::vector<float>(51200, 0.0f)));  // 3.2 s of digital silence
  ::setenv(kAudioFileVar, path.c_str(), 1);
  ASSERT_TRUE(call(audio_start, "audio_start"));
  // If these samples were taken in, the count below would be 52,800 instead of 51,200.
  backend->deliver(std::vector<float>(1600, 0.5f));  // the microphone is not used
  // The file is recorded over time, so the test polls until the whole of it has arrived and gives
  // up after 60 s.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (recorded() < 51200 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(call(audio_stop, "audio_stop"));
  EXPECT_EQ(recorded(), 51200u);
  EXPECT_TRUE(events("audio:error").empty());
  EXPECT_TRUE(backend->opened_device.empty());
}

TEST_F(AudioCommands, TestFileThatCannotBeOpenedRejects) {
  ::setenv(kAudioFileVar, (app.dir.path() / "missing.wav").c_str(), 1);
  auto r = call(audio_start, "audio_start");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["kind"], "other");
  // Compares the start of the message and leaves the detail after it open.
  EXPECT_EQ(r.error()["message"].get<std::string>().rfind("cannot open WAV: ", 0), 0u);
}

TEST_F(AudioCommands, ListDevicesOnceEachWithTheDefaultMarked) {
  // The repeated name is listed once, at its first position. With no default device, as in the
  // second call, no entry is marked.
  backend->devices = {"Mic A", "USB", "Mic A"};
  auto r = call(audio_list_devices, "audio_list_devices");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"([{"name":"Mic A","is_default":true},{"name":"USB","is_default":false}])");
  backend->default_device.reset();
  r = call(audio_list_devices, "audio_list_devices");
  for (auto& d : *r) EXPECT_FALSE(d["is_default"].get<bool>());
}

// The session thread keeps emitting levels while the main thread waits for it
// in audio_stop: emitting must not wait on the main thread.
TEST_F(AudioCommands, StopWhileTheSessionEmitsDoesNotDeadlock) {
  ASSERT_TRUE(call(audio_start, "audio_start"));
  // Read by the feeder and written by the main thread, hence atomic.
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    while (feeding) {
      backend->deliver(std::vector<float>(1600, 0.3f));
      std::this_thread::sleep_for(1ms);
    }
  });
  // Waits for a first level, so that the stop really overlaps with a session that is emitting.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (events("audio:level").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Runs on another thread so that the main thread can put a time limit on it.
  auto done = std::async(std::launch::async, [&] { return call(audio_stop, "audio_stop"); });
  // EXPECT and not ASSERT: an early return would destroy the feeder while it is still joinable,
  // which ends the whole process. The flag is cleared before join() for a similar reason, as the
  // loop would otherwise not finish.
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready) << "audio_stop waits on the emitting session";
  feeding = false;
  feeder.join();
  EXPECT_FALSE(events("audio:level").empty());
}
