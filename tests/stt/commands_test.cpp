/*
 * Drives the recording and transcription commands end to end against a fake app, a fake microphone
 * and synthetic models on disk. Each test has its own app folder, into which it installs the
 * models it needs, and the test body shares one audio state and one speech state with the
 * commands. A take needs a running recording before stt_start; speech then comes in through the
 * microphone or a sound file, and results are read back from the events the app has collected.
 * Those events pile up over a whole test, so expected counts include earlier takes.
 */
#include "stt/commands.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>

#include "audio/commands.h"
#include "audio/fake_backend.h"
#include "audio/session.h"
#include "fixtures.h"
#include "settings/settings.h"
#include "stt/final_pass.h"
#include "stt/state.h"
#include "support/fake_app.h"
#include "support/interrupted_install.h"

using namespace kavo::stt;
using kavo::host::Answer;
using kavo::host::Call;
using kavo::host::CommandContext;
using kavo::testing::FakeApp;
using kavo::testing::FakeBackend;
using kavo::testing::SpeechFixtures;
using json = nlohmann::json;

namespace {
// The test keeps its own pointers to the states it hands to the app. That lets it swap the library
// loader, drop the loaded recognizer or look into the recording while the commands work on the
// same objects.
class SttCommands : public ::testing::Test {
 protected:
  FakeApp app;
  std::shared_ptr<FakeBackend> mic = std::make_shared<FakeBackend>();
  std::shared_ptr<kavo::audio::AudioState> audio = std::make_shared<kavo::audio::AudioState>(mic);
  std::shared_ptr<SttState> stt = std::make_shared<SttState>();

  // The data folder must point into the app's temp folder before a command runs, since models() is
  // where the tests put models for the commands to find. KAVO_AUDIO_FILE is cleared so that a
  // value inherited from the shell cannot take the place of the fake microphone.
  void SetUp() override {
    ASSERT_TRUE(SpeechFixtures::get().ok());
    ::unsetenv("KAVO_AUDIO_FILE");
    ::setenv("XDG_DATA_HOME", app.dir.path().c_str(), 1);
    app.state().manage(audio);
    app.state().manage(stt);
  }
  // Also runs after tests that started nothing or have already stopped, so both commands are
  // called here with nothing to stop, and their answers are ignored.
  void TearDown() override {
    call(kavo::audio::audio_stop);
    call(stt_stop);
  }
  std::filesystem::path models() const { return app.dir.path() / "com.quenlarkworks.kavo" / "models"; }
  Answer call(Answer (*fn)(CommandContext&)) {
    Call c{"test"};
    CommandContext ctx(app, c);
    return fn(ctx);
  }
  std::vector<kavo::host::json> finals() {
    std::vector<kavo::host::json> out;
    for (auto& e : app.events())
      if (e.event == "stt:final") out.push_back(e.payload);
    return out;
  }
  void speak() {
    // The clip goes in as chunks of 1600 samples, 0.1 s at 16 kHz, and the last chunk is whatever
    // remains: 16500 samples would give ten full chunks and one of 500.
    const auto& hello = SpeechFixtures::get().hello();
    for (size_t at = 0; at < hello.size(); at += 1600)
      mic->deliver(std::vector<float>(hello.begin() + static_cast<long>(at),
                                      hello.begin() + static_cast<long>(std::min(hello.size(), at + 1600))));
  }
};
}  // namespace

TEST_F(SttCommands, StartWithoutRecordingRejectsAndLoadsNothing) {
  int loads = 0;
  // The counting loader shows that the check for a recording comes before the library is touched:
  // the error alone would not prove it.
  stt->library = [&] {
    ++loads;
    return load_library();
  };
  auto r = call(stt_start);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Recording has not started, so there is nothing to transcribe.");
  EXPECT_EQ(loads, 0);
}

TEST_F(SttCommands, RejectionsWhileLoading) {
  // One recording runs through the whole test, so each refusal below comes from the model or the
  // library and not from missing audio.
  ASSERT_TRUE(call(kavo::audio::audio_start));
  auto r = call(stt_start);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The speech recognition model is not installed yet.");

  // The first id wins when both are installed: its folder lacks a joiner.
  SpeechFixtures::install(SpeechFixtures::get().stream_model(), models(), "stt-stream-zipformer-en-20m");
  SpeechFixtures::install(SpeechFixtures::get().stream_model(), models(), "stt-stream-zipformer-en-2023-06-26");
  std::filesystem::remove(models() / "stt-stream-zipformer-en-2023-06-26" / "joiner-epoch-99-avg-1.int8.onnx");
  EXPECT_EQ(call(stt_start).error(), "model has no joiner .onnx file");

  std::filesystem::remove_all(models() / "stt-stream-zipformer-en-2023-06-26");
  // The broken folder is gone and the other model is whole, so the start now gets past the model
  // files, and a loader with nothing to load from brings out the library's own error.
  stt->library = [] { return load_library_from({}); };
  EXPECT_EQ(call(stt_start).error(), "The speech recognition library is not installed or could not be loaded.");

  // A failed load is not remembered.
  stt->library = [] { return load_library(); };
  EXPECT_TRUE(call(stt_start));
}

TEST_F(SttCommands, TheRecognizerFindsTheModelAStoppedInstallLeft) {
  const std::string id = "stt-stream-zipformer-en-20m";
  auto copy_model = [](const std::filesystem::path& dir) {
    std::filesystem::copy(SpeechFixtures::get().stream_model(), dir, std::filesystem::copy_options::recursive);
  };
  // Each case starts from an empty models folder, lays out what an install cut short would leave,
  // and then expects either a working start or the plain "not installed" answer, depending on
  // c.left.
  for (const auto& c : kavo::testing::kInterruptedInstalls) {
    std::filesystem::remove_all(models());
    // A recognizer kept from an earlier case could let the start succeed without a look at the
    // disk, so it is dropped and the model has to be found again.
    stt->recognizer.reset();
    kavo::testing::lay_out(c, models(), id, copy_model);
    ASSERT_TRUE(call(kavo::audio::audio_start)) << c.what;
    auto r = call(stt_start);
    if (c.left)
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    else
      EXPECT_EQ(r.error(), "The speech recognition model is not installed yet.") << c.what;
    kavo::testing::expect_named_right(c, models(), id);
    call(kavo::audio::audio_stop);
    call(stt_stop);
  }
}

TEST_F(SttCommands, TakesStreamFinalsAndStopDeliversTheLast) {
  SpeechFixtures::install(SpeechFixtures::get().stream_model(), models(), "stt-stream-zipformer-en-20m");
  // The second round shows that a stopped take leaves the state ready for another one, on the
  // recognizer and the states already in use.
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(call(kavo::audio::audio_start));
    ASSERT_TRUE(call(stt_start));
    speak();
    ASSERT_TRUE(call(kavo::audio::audio_stop));
    // The finals are read right after this call without waiting, so stt_stop must not return
    // before the worker has sent its last final.
    auto r = call(stt_stop);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    auto f = finals();
    // Events from the first take are still in the list: after take 0 there is one final, after
    // take 1 there are two.
    ASSERT_EQ(f.size(), static_cast<size_t>(take + 1));
    EXPECT_EQ(f.back(), (json{{"id", 0}, {"text", "Hello world."}}));  // each take counts from 0
  }
  EXPECT_TRUE(call(stt_stop)->is_null());  // nothing left to stop
}

TEST_F(SttCommands, StartingAgainEndsTheEarlierTakeFirst) {
  SpeechFixtures::install(SpeechFixtures::get().stream_model(), models(), "stt-stream-zipformer-en-20m");
  ASSERT_TRUE(call(kavo::audio::audio_start));
  ASSERT_TRUE(call(stt_start));
  speak();
  // Let the session pass every chunk on before the take is cut short.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard l(audio->recording()->mutex);
      // Dividing and multiplying by 1600 rounds down to whole chunks, so the loop does not wait
      // for a short last one: for 16500 samples it waits for 16000. The lock is needed because the
      // session fills the buffer while this loop reads it.
      if (audio->recording()->samples.size() >= SpeechFixtures::get().hello().size() / 1600 * 1600) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The sample count shows only what the recording holds, not what has reached the take, so a
  // little more time is given before the take is replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Nothing calls stt_stop here. The start itself has to finish the earlier take, with its final
  // sent before it returns, or the count below would be 0.
  ASSERT_TRUE(call(stt_start));  // the same recording, a new take
  auto f = finals();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (json{{"id", 0}, {"text", "Hello world."}}));
}

TEST_F(SttCommands, TestFileTakeEndsByItself) {
  auto wav = app.dir.path() / "hello.wav";
  {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    // Float samples keep the clip exactly as it is in memory, with no rounding to 16 bits.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const auto& hello = SpeechFixtures::get().hello();
    sf_writef_float(f, hello.data(), static_cast<sf_count_t>(hello.size()));
    // Closing flushes the samples and completes the WAV header, so it has to happen before
    // audio_start opens the file.
    sf_close(f);
  }
  ::setenv("KAVO_AUDIO_FILE", wav.c_str(), 1);
  SpeechFixtures::install(SpeechFixtures::get().stream_model(), models(), "stt-stream-zipformer-en-20m");
  ASSERT_TRUE(call(kavo::audio::audio_start));
  ASSERT_TRUE(call(stt_start));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Neither stop command is called, so the final can come only from the take reaching the end of
  // the file. The loop polls every 50 ms and gives up after 60 s, when the count below fails
  // instead of the test hanging.
  while (finals().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::unsetenv("KAVO_AUDIO_FILE");
  ASSERT_EQ(finals().size(), 1u);
  EXPECT_EQ(finals()[0]["text"], "Hello world.");
  bool partial = false;
  // The order and text of partials are checked in the stream tests; here one is enough to show
  // that they arrive while a file is being read.
  for (auto& e : app.events()) partial |= e.event == "stt:partial";
  EXPECT_TRUE(partial);
}

TEST_F(SttCommands, FinalPassReTranscribesTheRecordingWithTheSettingsLimit) {
  auto fp = std::make_shared<FinalPassState>();
  app.state().manage(fp);
  auto settings = std::make_shared<kavo::settings::SettingsState>(kavo::settings::Settings{});
  app.state().manage(settings);
  // Fills the recording directly, so that no microphone session is needed, and takes the same lock
  // that guards the samples elsewhere.
  auto record = [&](const std::vector<float>& s) {
    std::lock_guard l(audio->recording()->mutex);
    audio->recording()->samples = s;
  };
  auto recording_size = [&] {
    std::lock_guard l(audio->recording()->mutex);
    return audio->recording()->samples.size();
  };

  record(SpeechFixtures::get().hello());
  // With no Whisper model installed the user gets a notice, and the recording is emptied all the
  // same, so each further pass needs the samples put back.
  EXPECT_EQ(call(final_pass_run)->dump(),
            R"({"text":null,"notice":"The accuracy model is not available, so the live transcript was kept."})");
  EXPECT_EQ(recording_size(), 0u);

  SpeechFixtures::install(SpeechFixtures::get().whisper_model(), models(), "stt-final-whisper-tiny-en");
  record(SpeechFixtures::get().hello());
  EXPECT_EQ(call(final_pass_run)->dump(), R"({"text":"hello world","notice":null})");
  std::vector<kavo::host::json> progress;
  for (auto& e : app.events())
    if (e.event == "stt:final-progress") progress.push_back(e.payload);
  // The list covers every event since the test began, so the exact match also shows that the
  // earlier pass without a model reported no progress.
  EXPECT_EQ(progress, (std::vector<kavo::host::json>{{{"done", 0}, {"total", 1}}, {{"done", 1}, {"total", 1}}}));

  // The value is changed in the object the app already holds, so the command has to read the
  // setting at each call. Switched off, it gives neither text nor notice but still empties the
  // recording.
  settings->value.finalPass.enabled = false;
  record(SpeechFixtures::get().hello());
  EXPECT_EQ(call(final_pass_run)->dump(), R"({"text":null,"notice":null})");
  EXPECT_EQ(recording_size(), 0u);
}
