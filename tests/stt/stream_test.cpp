/*
 * Tests live recognition, from queued audio to the partial and final events the app receives.
 * Audio is cut into chunks and queued before run_stream_worker starts; the worker runs on the
 * test's own thread and returns when it meets an End entry or a raised stop flag, so events can be
 * read straight afterwards without waiting. Reading the library's result text, the configuration
 * passed to it and the errors for bad model folders are tested without the worker.
 */
#include "stt/stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/session.h"
#include "fixtures.h"
#include "stt/commands.h"
#include "stt/state.h"
#include "support/fake_app.h"

using namespace kavo::stt;
using kavo::audio::AudioQueue;
using kavo::audio::Samples;
using kavo::testing::FakeApp;
using kavo::testing::SpeechFixtures;
using json = nlohmann::json;

namespace {
LibraryLoader real_library() {
  return [] { return load_library(); };
}

// Chunks of 1600 samples, 0.1 s each, with a shorter last one if the length does not divide
// evenly.
void push_audio(AudioQueue& q, const std::vector<float>& samples) {
  for (size_t at = 0; at < samples.size(); at += 1600)
    q.push(Samples{std::vector<float>(samples.begin() + static_cast<long>(at),
                                      samples.begin() + static_cast<long>(std::min(samples.size(), at + 1600)))});
}

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f); }

// Names and payloads of the speech events, in order.
std::vector<std::string> speech_events(FakeApp& app) {
  std::vector<std::string> out;
  // Events from other parts of the app are left out; rfind from position 0 is a test for the
  // prefix.
  for (auto& e : app.events())
    if (e.event.rfind("stt:", 0) == 0) out.push_back(e.event + " " + e.payload.dump());
  return out;
}

class StreamRecognition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SpeechFixtures::get().ok()) << "could not make the synthetic models or the spoken clip";
    // The recognizer is loaded once and shared, so a test must leave nothing in it that affects
    // the next; run_stream_worker is given fresh audio and a fresh queue each time. If loading
    // fails the pointer stays empty and the next test tries again.
    static std::shared_ptr<StreamRecognizer> shared;
    if (!shared) {
      auto r = load_stream_recognizer(SpeechFixtures::get().stream_model(), real_library());
      ASSERT_TRUE(r) << r.error();
      shared = *r;
    }
    rec = shared;
  }
  // Runs one take over the queued audio, ending at End.
  void take(FakeApp& app, const std::vector<float>& audio) {
    auto q = AudioQueue::create(1200);
    push_audio(*q, audio);
    // With the stop flag false, this entry is what ends the worker's loop.
    q->push(kavo::audio::End{});
    run_stream_worker(app, rec, q, std::make_shared<std::atomic<bool>>(false));
  }
  std::shared_ptr<StreamRecognizer> rec;
};
}  // namespace

TEST_F(StreamRecognition, SpeechGivesChangingPartialsThenOneNormalisedFinal) {
  FakeApp app;
  // Partials are sent only when the text changes, although many chunks go in, and they have no
  // full stop: that is added to the final alone.
  take(app, SpeechFixtures::get().hello());
  EXPECT_EQ(speech_events(app), (std::vector<std::string>{
                                    R"(stt:partial {"text":"Hello"})",
                                    R"(stt:partial {"text":"Hello world"})",
                                    R"(stt:final {"id":0,"text":"Hello world."})",
                                }));
}

TEST_F(StreamRecognition, SilenceGivesNoEvents) {
  FakeApp app;
  // Four seconds are longer than the 2.4 s of trailing silence in the first endpoint rule listed
  // further down, so an utterance can end with no text in it, and even then no empty final may be
  // sent.
  take(app, silence(4));
  EXPECT_TRUE(speech_events(app).empty());
}

TEST_F(StreamRecognition, PausesEndSentencesWithGrowingIds) {
  FakeApp app;
  auto audio = SpeechFixtures::get().hello();
  // Two seconds are more than the 1.2 s of silence that ends an utterance once something was said,
  // so the first sentence closes in the middle of the take. The second is closed by End.
  auto pause = silence(2);
  audio.insert(audio.end(), pause.begin(), pause.end());
  audio.insert(audio.end(), SpeechFixtures::get().hello().begin(), SpeechFixtures::get().hello().end());
  take(app, audio);
  std::vector<kavo::host::json> finals;
  for (auto& e : app.events())
    if (e.event == "stt:final") finals.push_back(e.payload);
  ASSERT_EQ(finals.size(), 2u);
  for (size_t i = 0; i < finals.size(); ++i) {
    EXPECT_EQ(finals[i]["id"], i);
    // Where a word falls in the model's 0.32 s windows decides whether a third one fits.
    auto text = finals[i]["text"].get<std::string>();
    EXPECT_EQ(text.rfind("Hello world", 0), 0u) << text;
    EXPECT_EQ(text.back(), '.');
  }
  // After the endpoint the same partial is sent again: the last partial was cleared.
  size_t hellos = 0;
  for (auto& e : speech_events(app)) hellos += e == R"(stt:partial {"text":"Hello"})";
  EXPECT_EQ(hellos, 2u);
}

TEST_F(StreamRecognition, StopFlagDrainsQueuedChunksBeforeTheLastFinal) {
  FakeApp app;
  auto q = AudioQueue::create(1200);
  push_audio(*q, SpeechFixtures::get().hello());
  auto stop = std::make_shared<std::atomic<bool>>(true);  // stopped before the worker even looked
  // No End entry was queued and the flag is already up, so a worker that checked the flag before
  // the queue would lose the whole clip. The full sentence shows that the queued chunks are still
  // used.
  run_stream_worker(app, rec, q, stop);
  auto events = speech_events(app);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), R"(stt:final {"id":0,"text":"Hello world."})");
}

TEST(ResultText, OnlyTheTextMember) {
  EXPECT_EQ(result_text(R"({"text":"HI THERE","tokens":[]})"), "HI THERE");
  // A null pointer, broken JSON and a text member that is not a string all read as empty text, so
  // a bad result from the library looks like silence and does not throw.
  EXPECT_EQ(result_text(nullptr), "");
  EXPECT_EQ(result_text("{not json"), "");
  EXPECT_EQ(result_text(R"({"text":5})"), "");
}

// With debug on, the library prints the configuration it parsed: every value
// must have landed in the field we meant, which checks our record layout.
TEST(StreamLayout, LibraryReadsEveryFieldWhereWePutIt) {
  ASSERT_TRUE(SpeechFixtures::get().ok());
  ::testing::internal::CaptureStderr();
  // Loads a recognizer of its own instead of the shared one, because the configuration is printed
  // while loading.
  auto r = load_stream_recognizer(SpeechFixtures::get().stream_model(), real_library(), true);
  // Ends the capture, so it has to come before the assertion that may leave the test.
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  const auto dir = SpeechFixtures::get().stream_model().string();
  // The encoder and joiner are the int8 files and the decoder is the plain one, the same choice
  // the discovery tests expect. The empty entries matter too: a shifted field would put a stray
  // value into a model type or rule file that should be unset.
  for (const std::string& expect : std::vector<std::string>{
           "feat_config=FeatureExtractorConfig(sampling_rate=16000, feature_dim=80,",
           "transducer=OnlineTransducerModelConfig(encoder=\"" + dir +
               "/encoder-epoch-99-avg-1.int8.onnx\", decoder=\"" + dir + "/decoder-epoch-99-avg-1.onnx\", joiner=\"" +
               dir + "/joiner-epoch-99-avg-1.int8.onnx\")",
           "paraformer=OnlineParaformerModelConfig(encoder=\"\", decoder=\"\")",
           "zipformer2_ctc=OnlineZipformer2CtcModelConfig(model=\"\")",
           "nemo_ctc=OnlineNeMoCtcModelConfig(model=\"\")",
           "provider=\"cpu\"",
           "tokens=\"" + dir + "/tokens.txt\", num_threads=2,",
           "debug=True, model_type=\"\"",
           "rule1=EndpointRule(must_contain_nonsilence=False, min_trailing_silence=2.4, min_utterance_length=0)",
           "rule2=EndpointRule(must_contain_nonsilence=True, min_trailing_silence=1.2, min_utterance_length=0)",
           "rule3=EndpointRule(must_contain_nonsilence=False, min_trailing_silence=0, min_utterance_length=20)",
           "ctc_fst_decoder_config=OnlineCtcFstDecoderConfig(graph=\"\", max_active=3000)",
           "enable_endpoint=True, max_active_paths=4, hotwords_score=1.5, hotwords_file=\"\", "
           "decoding_method=\"greedy_search\", blank_penalty=0,",
           "rule_fsts=\"\", rule_fars=\"\"",
           "hr=HomophoneReplacerConfig(lexicon=\"\", rule_fsts=\"\")",
       })
    EXPECT_NE(printed.find(expect), std::string::npos) << expect << "\n--- printed:\n" << printed.substr(0, 3000);
}

// Files are added in the order in which they are looked for, so each load reports the next missing
// one. When all four names exist, the library has to reject their content.
TEST(StreamModelFiles, MissingOrCorruptFilesHaveTheirSentences) {
  kavo::testing::TempDir dir;
  auto lib = real_library();
  auto write = [&](const char* name) { std::ofstream(dir.path() / name) << "not a model"; };
  EXPECT_EQ(load_stream_recognizer(dir.path(), lib).error(), "model has no encoder .onnx file");
  write("encoder.onnx");
  EXPECT_EQ(load_stream_recognizer(dir.path(), lib).error(), "model has no decoder .onnx file");
  write("decoder.onnx");
  EXPECT_EQ(load_stream_recognizer(dir.path(), lib).error(), "model has no joiner .onnx file");
  write("joiner.onnx");
  EXPECT_EQ(load_stream_recognizer(dir.path(), lib).error(), "model has no tokens.txt");
  write("tokens.txt");
  EXPECT_EQ(load_stream_recognizer(dir.path(), lib).error(),
            "the speech model could not be loaded (corrupt or incompatible files)");
}
