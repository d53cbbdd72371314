/*
 * Tests the second, more accurate transcription that runs over a finished recording. Splitting the
 * samples into segments is checked by itself; the pass around it runs with a scripted transcriber,
 * which makes failures, blank results and slow segments easy to produce; a real Whisper model is
 * loaded only in the last tests. A pass takes the samples out of the recording, finds an installed
 * model, loads it through FinalPassState, transcribes segment by segment while sending progress
 * events, and ends with a text, a notice, or neither.
 */
#include "stt/final_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/session.h"
#include "fixtures.h"
#include "stt/library.h"
#include "support/fake_app.h"
#include "support/interrupted_install.h"
#include "support/log_capture.h"

using namespace kavo::stt;
using kavo::testing::FakeApp;
using kavo::testing::SpeechFixtures;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {
// Steady speech stands in as a loud tone; pauses are exact zeros.
std::vector<float> speech(size_t n) {
  // At 16 kHz a step of 0.3 radians per sample is a tone of about 764 Hz, and its 0.3 amplitude is
  // far above what counts as quiet.
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.3));
  return v;
}
void quiet_frames(std::vector<float>& v, size_t first_frame, size_t frames) {
  // A frame is 320 samples, 20 ms at 16 kHz, so frame 750 begins at sample 240000, which is 15 s.
  // The range must lie inside the vector.
  std::fill(v.begin() + static_cast<long>(first_frame * 320),
            v.begin() + static_cast<long>((first_frame + frames) * 320), 0.0f);
}

// Answers with whatever fn returns and notes the length of each segment it is given. Tests replace
// fn between passes to change the outcome, and an empty lengths list proves that the model was not
// asked at all.
struct ScriptedTranscriber : Transcriber {
  std::function<tl::expected<std::string, std::string>(const std::vector<float>&)> fn;
  std::vector<size_t> lengths;
  tl::expected<std::string, std::string> transcribe(const std::vector<float>& s) override {
    lengths.push_back(s.size());
    return fn(s);
  }
};

std::vector<kavo::host::json> progress(FakeApp& app) {
  std::vector<kavo::host::json> out;
  for (auto& e : app.events())
    if (e.event == "stt:final-progress") out.push_back(e.payload);
  return out;
}
}  // namespace

TEST(SplitForFinalPass, Segments) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::vector<Segment> expect;
  };
  // Cuts fall in the middle of a pause, rounded down to a whole frame. Here frames 750 to 774 are
  // quiet, so the cut is at 750 + 25 / 2 = 762, and 762 * 320 = 243840.
  auto pause_at_15s = speech(480000);
  quiet_frames(pause_at_15s, 750, 25);
  // Both pauses lie within the first 400000 samples, which is 25 s. The later one wins, since it
  // makes the longer segment: 1000 + 20 / 2 = 1010.
  auto two_pauses = speech(480000);
  quiet_frames(two_pauses, 700, 20);
  quiet_frames(two_pauses, 1000, 20);
  // Fourteen quiet frames are 280 ms and fifteen are 300 ms, the shortest pause that is cut at.
  // With fourteen the split falls back to the full 400000 samples; with fifteen it is at frame 750
  // + 15 / 2 = 757.
  auto fourteen = speech(480000);
  quiet_frames(fourteen, 750, 14);
  auto fifteen = speech(480000);
  quiet_frames(fifteen, 750, 15);
  const std::vector<Case> cases = {
      {"exactly 400,000", speech(400000), {{0, 400000}}},
      {"400,001", speech(400001), {{0, 400000}, {400000, 400001}}},
      {"pause at 15 s", pause_at_15s, {{0, 243840}, {243840, 480000}}},
      {"later of two pauses", two_pauses, {{0, 1010 * 320}, {1010 * 320, 480000}}},
      {"14 quiet frames are too few", fourteen, {{0, 400000}, {400000, 480000}}},
      {"15 quiet frames are enough", fifteen, {{0, 757 * 320}, {757 * 320, 480000}}},
      {"40 s without pause", speech(640000), {{0, 400000}, {400000, 640000}}},
      {"60 s without pause", speech(960000), {{0, 400000}, {400000, 800000}, {800000, 960000}}},
  };
  for (auto& c : cases) EXPECT_EQ(split_for_final_pass(c.samples), c.expect) << c.name;
}

// Gives each test an app, a recording and a state whose loader hands out the scripted model, so
// passes run without real model files. The loader counts its calls, which shows when a model is
// loaded and when a kept one is used again.
class FinalPass : public ::testing::Test {
 protected:
  FakeApp app;
  kavo::audio::Recording recording;
  FinalPassState state;
  std::shared_ptr<ScriptedTranscriber> model = std::make_shared<ScriptedTranscriber>();
  int loads = 0;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", app.dir.path().c_str(), 1);
    // The spaces around the word are deliberate: the expected text is "hello", so the pass has to
    // trim what the model returns.
    model->fn = [](const std::vector<float>&) { return std::string(" hello "); };
    state.load = [this](const std::filesystem::path&) -> tl::expected<std::shared_ptr<Transcriber>, std::string> {
      ++loads;
      return model;
    };
  }
  std::filesystem::path models() const { return app.dir.path() / "com.quenlarkworks.kavo" / "models"; }
  void install(const std::string& id) {
    // The folder and its empty .complete file are enough to count as installed here, because the
    // scripted loader reads nothing from the folder.
    std::filesystem::create_directories(models() / id);
    std::FILE* f = std::fopen((models() / id / ".complete").c_str(), "w");
    std::fclose(f);
  }
  FinalPassOutcome run(std::vector<float> samples, bool enabled = true, std::chrono::seconds limit = 20s) {
    recording.samples = std::move(samples);
    // Each pass must leave the recording empty, whatever its outcome, so the check sits here and
    // covers every test that uses run().
    auto out = run_final_pass(app, recording, state, limit, enabled);
    EXPECT_TRUE(recording.samples.empty());
    return out;
  }
};

TEST_F(FinalPass, OffOrTooShortKeepsTheLiveTranscriptSilently) {
  install("stt-final-whisper-tiny-en");
  EXPECT_EQ(run(speech(100000), false), FinalPassOutcome{});
  // 4800 samples are 0.3 s, the shortest recording that is transcribed. One sample less ends the
  // pass before a model is loaded or progress is sent, and without a notice.
  EXPECT_EQ(run(speech(4799)), FinalPassOutcome{});
  EXPECT_TRUE(progress(app).empty());
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(run(speech(4800)), (FinalPassOutcome{"hello", std::nullopt}));
  EXPECT_EQ(progress(app), (std::vector<kavo::host::json>{{{"done", 0}, {"total", 1}}, {{"done", 1}, {"total", 1}}}));
}

TEST_F(FinalPass, SegmentsAreTranscribedInOrderAndJoined) {
  install("stt-final-whisper-base-en");
  int n = 0;
  // The condition is evaluated first, so n has already gone up when the name is built: the three
  // calls return "part1", two spaces and "part3". The blank middle result must leave no double
  // space in the joined text.
  model->fn = [&](const std::vector<float>&) { return std::string(n++ == 1 ? "  " : "part" + std::to_string(n)); };
  EXPECT_EQ(run(speech(960000)), (FinalPassOutcome{"part1 part3", std::nullopt}));
  EXPECT_EQ(model->lengths, (std::vector<size_t>{400000, 400000, 160000}));
  EXPECT_EQ(progress(app).back(), (kavo::host::json{{"done", 3}, {"total", 3}}));
  // Under 4800 samples, so this one ends early, and both members are written as null rather than
  // left out.
  EXPECT_EQ(to_json(run(std::vector<float>(1000, 0))).dump(), R"({"text":null,"notice":null})");
}

TEST_F(FinalPass, SilentSegmentsAreSkippedButCounted) {
  install("stt-final-whisper-base-en");
  // The samples are close to zero but not zero, so silence is judged by a threshold. More than
  // 400000 samples make two segments; neither reaches the model, yet both count as done, so the
  // progress still ends at its total.
  EXPECT_EQ(run(std::vector<float>(500000, 0.00009f)), FinalPassOutcome{});
  EXPECT_TRUE(model->lengths.empty());
  EXPECT_EQ(progress(app).back(), (kavo::host::json{{"done", 2}, {"total", 2}}));
}

TEST_F(FinalPass, NoticesForMissingModelFailureAndTimeLimit) {
  kavo::testing::LogCapture log("kavo::stt::final_pass");
  // Nothing is installed yet. The user's notice stays general, while the log line carries the
  // exact reason; the same holds for the failure below.
  EXPECT_EQ(run(speech(10000)),
            (FinalPassOutcome{std::nullopt, "The accuracy model is not available, so the live transcript was kept."}));
  EXPECT_EQ(log.lines().back(), "warning final pass unavailable: no Whisper model is installed");

  install("stt-final-whisper-small-en");  // installed later: the next pass uses it
  model->fn = [](const std::vector<float>&) { return tl::unexpected(std::string("Whisper returned no result")); };
  EXPECT_EQ(run(speech(10000)),
            (FinalPassOutcome{std::nullopt, "Polishing the transcript failed, so the live transcript was kept."}));
  EXPECT_EQ(log.lines().back(), "warning final pass failed: Whisper returned no result");

  model->fn = [](const std::vector<float>&) {
    // One segment takes longer than the 1 s limit set below, so the limit has already passed when
    // the first of the three is done.
    std::this_thread::sleep_for(1100ms);
    return std::string("slow");
  };
  // The earlier passes have left events in the list, so only the growth is compared.
  auto before = progress(app).size();
  EXPECT_EQ(
      run(speech(960000), true, 1s),
      (FinalPassOutcome{std::nullopt, "Polishing the transcript took too long, so the live transcript was kept."}));
  // The segment during which the limit passed finishes; no further one starts.
  auto events = progress(app);
  // The two new events are the opening one with 0 done and the one after the first segment. Its
  // text is thrown away, as the outcome holds only the notice.
  EXPECT_EQ(events.size() - before, 2u);
  // The elapsed time at the end of the message varies from run to run, so only the beginning is
  // compared; rfind from position 0 can match only there.
  EXPECT_EQ(log.lines().back().rfind("warning final pass timed out after ", 0), 0u);
  EXPECT_EQ(loads, 1);  // the model is kept once loaded
}

// The small model is installed first and the loader notes the folder it gets, so the choice is
// seen to follow a preference and not the order of installation.
TEST_F(FinalPass, BaseModelIsPreferred) {
  install("stt-final-whisper-small-en");
  install("stt-final-whisper-base-en");
  std::filesystem::path used;
  state.load = [&](const std::filesystem::path& p) -> tl::expected<std::shared_ptr<Transcriber>, std::string> {
    used = p;
    return model;
  };
  run(speech(10000));
  EXPECT_EQ(used.filename(), "stt-final-whisper-base-en");
}

TEST_F(FinalPass, TheModelAStoppedInstallLeftIsUsed) {
  const std::string id = "stt-final-whisper-tiny-en";
  std::filesystem::path used;
  state.load = [&](const std::filesystem::path& p) -> tl::expected<std::shared_ptr<Transcriber>, std::string> {
    used = p;
    return model;
  };
  for (const auto& c : kavo::testing::kInterruptedInstalls) {
    std::filesystem::remove_all(models());
    // While a transcriber is kept the loader is not called, and used would stay empty. Dropping it
    // makes every case search the folder again.
    state.transcriber.reset();
    used.clear();
    kavo::testing::lay_out(c, models(), id);
    auto out = run(speech(10000));
    if (c.left) {
      EXPECT_EQ(out.text, "hello") << c.what << ": " << out.notice.value_or("");
      // The loader must be given the folder under its proper id, whatever state the stopped
      // install left it in.
      EXPECT_EQ(used, models() / id) << c.what;
    } else {
      EXPECT_EQ(out.notice, "The accuracy model is not available, so the live transcript was kept.") << c.what;
    }
    kavo::testing::expect_named_right(c, models(), id);
  }
}

TEST(WhisperModel, TranscribesSpeechAndNothingInSilence) {
  ASSERT_TRUE(SpeechFixtures::get().ok());
  auto t = load_whisper_transcriber(SpeechFixtures::get().whisper_model(), [] { return load_library(); });
  ASSERT_TRUE(t) << t.error();
  auto text = (*t)->transcribe(SpeechFixtures::get().hello());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello world");
  // Two seconds of zeros go straight to the model without the pass's own check for silence. The
  // result must be an empty text and not an error.
  auto quiet = (*t)->transcribe(std::vector<float>(32000, 0.0f));
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(*quiet, "");
}

// Adds one file at a time, so each load gets one check further: encoder, decoder, tokens, and then
// the library itself, which refuses files that are not models. Each stream is a temporary that
// closes at the end of its statement, so the content is on disk before the next load.
TEST(WhisperModel, MissingFilesAndCorruptModels) {
  kavo::testing::TempDir dir;
  auto lib = [] { return load_library(); };
  EXPECT_EQ(load_whisper_transcriber(dir.path(), lib).error(), "Whisper model has no encoder file");
  std::ofstream(dir.path() / "x-encoder.onnx") << "not a model";
  EXPECT_EQ(load_whisper_transcriber(dir.path(), lib).error(), "Whisper model has no decoder file");
  std::ofstream(dir.path() / "x-decoder.onnx") << "not a model";
  EXPECT_EQ(load_whisper_transcriber(dir.path(), lib).error(), "Whisper model has no tokens file");
  std::ofstream(dir.path() / "x-tokens.txt") << "aGk= 0\n";
  EXPECT_EQ(load_whisper_transcriber(dir.path(), lib).error(),
            "the Whisper model could not be loaded (corrupt or incompatible files)");
}

// With the last argument true the library prints the configuration it received. A field at a wrong
// offset would show its value under another name, so comparing the printed text checks the layout
// of the record passed to the library.
TEST(WhisperLayout, LibraryReadsEveryFieldWhereWePutIt) {
  ASSERT_TRUE(SpeechFixtures::get().ok());
  ::testing::internal::CaptureStderr();
  auto t = load_whisper_transcriber(
      SpeechFixtures::get().whisper_model(), [] { return load_library(); }, true);
  // Fetched before the assertion, because this call also ends the capture: a failed load would
  // otherwise leave the test and its stderr redirected.
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(t) << t.error();
  const auto dir = SpeechFixtures::get().whisper_model().string();
  for (const std::string& expect : std::vector<std::string>{
           "feat_config=FeatureExtractorConfig(sampling_rate=16000, feature_dim=80,",
           "whisper=OfflineWhisperModelConfig(encoder=\"" + dir + "/tiny.en-encoder.int8.onnx\", decoder=\"" + dir +
               "/tiny.en-decoder.int8.onnx\", language=\"en\", task=\"transcribe\", tail_paddings=-1",
           "tokens=\"" + dir + "/tiny.en-tokens.txt\", num_threads=4, debug=True, provider=\"cpu\"",
           "decoding_method=\"greedy_search\", max_active_paths=4",
       })
    EXPECT_NE(printed.find(expect), std::string::npos) << expect << "\n--- printed:\n" << printed.substr(0, 4000);
}
