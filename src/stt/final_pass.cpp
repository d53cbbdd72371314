/*
 * Transcribes a finished recording with an offline Whisper model, giving joined text, a notice
 * when that fails, or neither when there is nothing to add. `run_final_pass` takes the samples out
 * of the recording, fetches a transcriber that `FinalPassState` keeps after its first load, splits
 * the audio at pauses and transcribes the segments in order, emitting progress. The time limit is
 * tested between segments, so a decode under way is not interrupted.
 */
#include "stt/final_pass.h"

#include <cmath>

#include "audio/session.h"
#include "host/app.h"
#include "host/json_reader.h"
#include "host/log.h"
#include "models/folder.h"
#include "models/folder_swap.h"
#include "models/recognizer_models.h"
#include "stt/discovery.h"
#include "stt/library.h"

namespace kavo::stt {
namespace {
using Clock = std::chrono::steady_clock;
auto logger() { return kavo::log::get("kavo::stt::final_pass"); }

// In samples: 20 ms at the 16000 Hz given to the recognizer.
constexpr size_t kFrame = 320;
constexpr float kQuietFactor = 0.06f;
constexpr float kQuietFloor = 0.004f;
// In frames: 15 of them last 300 ms.
constexpr size_t kShortestPause = 15;
// In samples from a segment's start, 12.5 s; the search for a pause begins there, which keeps
// segments from becoming short.
constexpr size_t kCutFrom = 200000;
constexpr float kSilenceLevel = 0.0001f;

constexpr const char* kUnavailable = "The accuracy model is not available, so the live transcript was kept.";
constexpr const char* kTooLong = "Polishing the transcript took too long, so the live transcript was kept.";
constexpr const char* kFailed = "Polishing the transcript failed, so the live transcript was kept.";

// Owns the recognizer along with a share of the `Api` that destroys it. The destructor body runs
// before `api_` is released, so the function it calls is still there.
class OfflineRecognizerHandle {
 public:
  OfflineRecognizerHandle(std::shared_ptr<const sherpa::Api> api, const sherpa::OfflineRecognizer* r)
      : api_(std::move(api)), r_(r) {}
  ~OfflineRecognizerHandle() { api_->DestroyOfflineRecognizer(r_); }
  const sherpa::Api& api() const { return *api_; }
  const sherpa::OfflineRecognizer* get() const { return r_; }

 private:
  std::shared_ptr<const sherpa::Api> api_;
  const sherpa::OfflineRecognizer* r_;
};

class WhisperTranscriber : public Transcriber {
 public:
  explicit WhisperTranscriber(std::shared_ptr<OfflineRecognizerHandle> r) : r_(std::move(r)) {}
  tl::expected<std::string, std::string> transcribe(const std::vector<float>& samples) override {
    const auto& api = r_->api();
    const sherpa::OfflineStream* stream = api.CreateOfflineStream(r_->get());
    if (!stream) return tl::unexpected(std::string("Whisper returned no result"));
    api.AcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
    api.DecodeOfflineStream(r_->get(), stream);
    const char* json = api.GetOfflineStreamResultAsJson(stream);
    std::optional<std::string> text;
    if (json) {
      // An unparsable answer becomes a null value, which fails the object test and leaves `text`
      // empty.
      auto parsed = host::read_json(json, host::kAnswerLimits).value_or(nlohmann::json());
      if (parsed.is_object() && parsed.contains("text") && parsed["text"].is_string())
        text = parsed["text"].get<std::string>();
      // `text` holds its own copy by now, so the library's buffer can go.
      api.DestroyOfflineStreamResultJson(json);
    }
    // The stream is released before the result is judged, so both outcomes free it.
    api.DestroyOfflineStream(stream);
    if (!text) return tl::unexpected(std::string("Whisper returned no result"));
    return *text;
  }

 private:
  std::shared_ptr<OfflineRecognizerHandle> r_;
};

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // For " hi " the first kept index is 1 and the last is 2, which gives a length of 2.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The lock is held only to read or store the pointer, not while the model loads. A failed load
// stores nothing, so the next run tries again.
tl::expected<std::shared_ptr<Transcriber>, std::string> transcriber(FinalPassState& state) {
  {
    std::lock_guard lock(state.mutex);
    if (state.transcriber) return state.transcriber;
  }
  auto models = models::models_dir();
  if (!models) return tl::unexpected(models.error());
  std::optional<std::filesystem::path> folder;
  // The order of the ids is the order of preference: the first one installed wins.
  for (auto id : models::kFinalModelIds)
    if ((folder = models::find_installed_model(*models, id))) break;
  if (!folder) return tl::unexpected(std::string("no Whisper model is installed"));
  auto loaded = state.load(*folder);
  if (!loaded) return loaded;
  std::lock_guard lock(state.mutex);
  state.transcriber = *loaded;
  return loaded;
}

}  // namespace

FinalPassState::FinalPassState()
    : load([](const std::filesystem::path& folder) {
        return load_whisper_transcriber(folder, [] { return load_library(); });
      }) {}

// Both keys are present in each answer, with null for an absent value.
nlohmann::ordered_json to_json(const FinalPassOutcome& o) {
  nlohmann::ordered_json j;
  j["text"] = o.text ? nlohmann::ordered_json(*o.text) : nlohmann::ordered_json(nullptr);
  j["notice"] = o.notice ? nlohmann::ordered_json(*o.notice) : nlohmann::ordered_json(nullptr);
  return j;
}

// The ranges are half-open, meet end to end and cover all samples, and none is longer than
// `kLongestSegment`.
std::vector<Segment> split_for_final_pass(const std::vector<float>& samples) {
  const size_t n = samples.size();
  if (n <= kLongestSegment) return {{0, n}};
  std::vector<float> levels;
  float loudest = 0.0f;
  for (size_t at = 0; at < n; at += kFrame) {
    size_t end = std::min(n, at + kFrame);
    float sum = 0.0f;
    for (size_t i = at; i < end; ++i) sum += samples[i] * samples[i];
    // Root mean square over the frame's real length, so a short last frame is not measured as
    // quieter than it is.
    float level = std::sqrt(sum / static_cast<float>(end - at));
    levels.push_back(level);
    loudest = std::max(loudest, level);
  }
  // The threshold follows the recording's loudest frame: 0.5 gives 0.03. For a faint recording
  // peaking at 0.01 the factor would give 0.0006, so the floor of 0.004 applies.
  const float quiet = std::max(kQuietFactor * loudest, kQuietFloor);
  std::vector<Segment> out;
  size_t start = 0;
  size_t cut = 0;
  for (;;) {
    size_t first = (start + kCutFrom) / kFrame;
    size_t last = std::min((start + kLongestSegment) / kFrame, levels.size());
    std::optional<size_t> chosen;
    // `f` advances inside the body, by one loud frame or by a whole quiet run. Only the part of a
    // pause inside the window counts towards its length.
    for (size_t f = first; f < last;) {
      if (!(levels[f] < quiet)) {
        ++f;
        continue;
      }
      size_t a = f;
      while (f < last && levels[f] < quiet) ++f;
      // Later pauses overwrite earlier ones, so the last long enough one wins. A run with a = 640
      // and f = 660 has its middle at frame 650, a cut at sample 208000.
      if (f - a >= kShortestPause) chosen = (a + f) / 2 * kFrame;
    }
    // Without a usable pause the cut falls at full length, even in the middle of speech.
    cut = std::min(chosen.value_or(start + kLongestSegment), n);
    out.emplace_back(start, cut);
    // More than `kLongestSegment` samples remained after `start`, so `cut` is below `n` and the
    // closing range is never empty.
    if (n - cut <= kLongestSegment) break;
    start = cut;
  }
  out.emplace_back(cut, n);
  return out;
}

tl::expected<std::shared_ptr<Transcriber>, std::string> load_whisper_transcriber(
    const std::filesystem::path& model_folder, const LibraryLoader& library, bool debug) {
  auto started = Clock::now();
  FileList files = collect_model_files(model_folder);
  auto encoder = pick_whisper_model_file(files, "encoder");
  if (!encoder) return tl::unexpected(std::string("Whisper model has no encoder file"));
  auto decoder = pick_whisper_model_file(files, "decoder");
  if (!decoder) return tl::unexpected(std::string("Whisper model has no decoder file"));
  auto tokens = pick_whisper_tokens(files);
  if (!tokens) return tl::unexpected(std::string("Whisper model has no tokens file"));
  // The library is requested only once all three files are found, so an incomplete folder is
  // reported without it.
  auto api = library();
  if (!api) return tl::unexpected(api.error());

  // The config keeps bare pointers into these strings, so they must outlive the call that creates
  // the recognizer.
  const std::string enc = encoder->string(), dec = decoder->string(), tok = tokens->string();
  sherpa::Reserved<sherpa::OfflineRecognizerConfig> holder;
  auto& c = holder.config;
  c.feat_config = {16000, 80};
  c.model_config.whisper.encoder = enc.c_str();
  c.model_config.whisper.decoder = dec.c_str();
  c.model_config.whisper.language = "en";
  c.model_config.whisper.task = "transcribe";
  c.model_config.whisper.tail_paddings = -1;
  c.model_config.tokens = tok.c_str();
  c.model_config.num_threads = 4;
  c.model_config.provider = "cpu";
  c.model_config.debug = debug ? 1 : 0;
  c.decoding_method = "greedy_search";
  c.max_active_paths = 4;
  const sherpa::OfflineRecognizer* r = (*api)->CreateOfflineRecognizer(&c);
  if (!r) return tl::unexpected(std::string("the Whisper model could not be loaded (corrupt or incompatible files)"));
  logger()->info("Whisper model loaded in {} ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  return std::make_shared<WhisperTranscriber>(std::make_shared<OfflineRecognizerHandle>(*api, r));
}

FinalPassOutcome run_final_pass(host::AppHandle& app, audio::Recording& recording, FinalPassState& state,
                                std::chrono::seconds limit, bool enabled) {
  std::vector<float> samples;
  {
    std::lock_guard lock(recording.mutex);
    // The swap empties the recording even when the pass is disabled or the audio is too short, and
    // lets the slow work run without the lock.
    samples.swap(recording.samples);
  }
  if (!enabled || samples.size() < kMinFinalPassSamples) return {};

  auto model = transcriber(state);
  if (!model) {
    logger()->warn("final pass unavailable: {}", model.error());
    return {std::nullopt, kUnavailable};
  }

  // The clock starts after the model is ready, so a slow first load does not use up the limit.
  const auto started = Clock::now();
  auto elapsed = [&] { return Clock::now() - started; };
  auto elapsed_ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count(); };
  auto timed_out = [&] {
    logger()->warn("final pass timed out after {} ms", elapsed_ms());
    return FinalPassOutcome{std::nullopt, kTooLong};
  };

  auto segments = split_for_final_pass(samples);
  const uint64_t total = segments.size();
  (void)app.emit("stt:final-progress", {{"done", 0}, {"total", total}});
  std::vector<std::string> texts;
  uint64_t done = 0;
  for (auto [start, end] : segments) {
    ++done;
    if (elapsed() > limit) return timed_out();
    bool audible = false;
    // The scan stops at the first audible sample. A segment without one skips the recognizer but
    // still counts as progress.
    for (size_t i = start; i < end && !audible; ++i) audible = std::fabs(samples[i]) >= kSilenceLevel;
    if (audible) {
      auto text = (*model)->transcribe(
          std::vector<float>(samples.begin() + static_cast<long>(start), samples.begin() + static_cast<long>(end)));
      if (!text) {
        logger()->warn("final pass failed: {}", text.error());
        // One failed segment discards the text of those before it, so a partial transcript is
        // never returned.
        return {std::nullopt, kFailed};
      }
      if (auto t = trim(*text); !t.empty()) texts.push_back(std::move(t));
    }
    (void)app.emit("stt:final-progress", {{"done", done}, {"total", total}});
  }
  // Catches an overrun in the last segment, which no further pass of the loop would test.
  if (elapsed() > limit) return timed_out();
  std::string joined;
  // Blank texts were left out above, so `joined` is empty only before the first one and no stray
  // spaces appear.
  for (auto& t : texts) joined += (joined.empty() ? "" : " ") + t;
  if (joined.empty()) return {};
  logger()->info("final pass finished in {} ms ({} s of audio)", elapsed_ms(), samples.size() / 16000);
  return {joined, std::nullopt};
}

}  // namespace kavo::stt
